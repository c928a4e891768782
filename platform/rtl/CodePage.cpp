// Code-page conversion on iconv, with the rules where the stored texts expect other behaviour
// (undefined bytes, decomposed letters, unmappable characters), and case mapping.
#include "platform/rtl/CodePage.h"
#include "platform/rtl/TextCodePage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/rtl/Exceptions.h"

namespace plat {

namespace {

// Canonical compositions of a letter and one combining mark (U+0300-U+036F) whose result
// lies below U+2000: Latin, Greek and Cyrillic letters, Latin Extended Additional and
// Greek Extended. Sorted by (base, mark). Generated from the Unicode character data.
struct TComposition {
  char16_t Base, Mark, Composite;
};
// Compose binary-searches this array with a (Base, Mark) comparison, so a new entry must go in at
// its sorted place or lookups near it can miss.
const TComposition kCompositions[] = {
    {0x0041, 0x0300, 0x00C0}, {0x0041, 0x0301, 0x00C1}, {0x0041, 0x0302, 0x00C2}, {0x0041, 0x0303, 0x00C3},
    {0x0041, 0x0304, 0x0100}, {0x0041, 0x0306, 0x0102}, {0x0041, 0x0307, 0x0226}, {0x0041, 0x0308, 0x00C4},
    {0x0041, 0x0309, 0x1EA2}, {0x0041, 0x030A, 0x00C5}, {0x0041, 0x030C, 0x01CD}, {0x0041, 0x030F, 0x0200},
    {0x0041, 0x0311, 0x0202}, {0x0041, 0x0323, 0x1EA0}, {0x0041, 0x0325, 0x1E00}, {0x0041, 0x0328, 0x0104},
    {0x0042, 0x0307, 0x1E02}, {0x0042, 0x0323, 0x1E04}, {0x0042, 0x0331, 0x1E06}, {0x0043, 0x0301, 0x0106},
    {0x0043, 0x0302, 0x0108}, {0x0043, 0x0307, 0x010A}, {0x0043, 0x030C, 0x010C}, {0x0043, 0x0327, 0x00C7},
    {0x0044, 0x0307, 0x1E0A}, {0x0044, 0x030C, 0x010E}, {0x0044, 0x0323, 0x1E0C}, {0x0044, 0x0327, 0x1E10},
    {0x0044, 0x032D, 0x1E12}, {0x0044, 0x0331, 0x1E0E}, {0x0045, 0x0300, 0x00C8}, {0x0045, 0x0301, 0x00C9},
    {0x0045, 0x0302, 0x00CA}, {0x0045, 0x0303, 0x1EBC}, {0x0045, 0x0304, 0x0112}, {0x0045, 0x0306, 0x0114},
    {0x0045, 0x0307, 0x0116}, {0x0045, 0x0308, 0x00CB}, {0x0045, 0x0309, 0x1EBA}, {0x0045, 0x030C, 0x011A},
    {0x0045, 0x030F, 0x0204}, {0x0045, 0x0311, 0x0206}, {0x0045, 0x0323, 0x1EB8}, {0x0045, 0x0327, 0x0228},
    {0x0045, 0x0328, 0x0118}, {0x0045, 0x032D, 0x1E18}, {0x0045, 0x0330, 0x1E1A}, {0x0046, 0x0307, 0x1E1E},
    {0x0047, 0x0301, 0x01F4}, {0x0047, 0x0302, 0x011C}, {0x0047, 0x0304, 0x1E20}, {0x0047, 0x0306, 0x011E},
    {0x0047, 0x0307, 0x0120}, {0x0047, 0x030C, 0x01E6}, {0x0047, 0x0327, 0x0122}, {0x0048, 0x0302, 0x0124},
    {0x0048, 0x0307, 0x1E22}, {0x0048, 0x0308, 0x1E26}, {0x0048, 0x030C, 0x021E}, {0x0048, 0x0323, 0x1E24},
    {0x0048, 0x0327, 0x1E28}, {0x0048, 0x032E, 0x1E2A}, {0x0049, 0x0300, 0x00CC}, {0x0049, 0x0301, 0x00CD},
    {0x0049, 0x0302, 0x00CE}, {0x0049, 0x0303, 0x0128}, {0x0049, 0x0304, 0x012A}, {0x0049, 0x0306, 0x012C},
    {0x0049, 0x0307, 0x0130}, {0x0049, 0x0308, 0x00CF}, {0x0049, 0x0309, 0x1EC8}, {0x0049, 0x030C, 0x01CF},
    {0x0049, 0x030F, 0x0208}, {0x0049, 0x0311, 0x020A}, {0x0049, 0x0323, 0x1ECA}, {0x0049, 0x0328, 0x012E},
    {0x0049, 0x0330, 0x1E2C}, {0x004A, 0x0302, 0x0134}, {0x004B, 0x0301, 0x1E30}, {0x004B, 0x030C, 0x01E8},
    {0x004B, 0x0323, 0x1E32}, {0x004B, 0x0327, 0x0136}, {0x004B, 0x0331, 0x1E34}, {0x004C, 0x0301, 0x0139},
    {0x004C, 0x030C, 0x013D}, {0x004C, 0x0323, 0x1E36}, {0x004C, 0x0327, 0x013B}, {0x004C, 0x032D, 0x1E3C},
    {0x004C, 0x0331, 0x1E3A}, {0x004D, 0x0301, 0x1E3E}, {0x004D, 0x0307, 0x1E40}, {0x004D, 0x0323, 0x1E42},
    {0x004E, 0x0300, 0x01F8}, {0x004E, 0x0301, 0x0143}, {0x004E, 0x0303, 0x00D1}, {0x004E, 0x0307, 0x1E44},
    {0x004E, 0x030C, 0x0147}, {0x004E, 0x0323, 0x1E46}, {0x004E, 0x0327, 0x0145}, {0x004E, 0x032D, 0x1E4A},
    {0x004E, 0x0331, 0x1E48}, {0x004F, 0x0300, 0x00D2}, {0x004F, 0x0301, 0x00D3}, {0x004F, 0x0302, 0x00D4},
    {0x004F, 0x0303, 0x00D5}, {0x004F, 0x0304, 0x014C}, {0x004F, 0x0306, 0x014E}, {0x004F, 0x0307, 0x022E},
    {0x004F, 0x0308, 0x00D6}, {0x004F, 0x0309, 0x1ECE}, {0x004F, 0x030B, 0x0150}, {0x004F, 0x030C, 0x01D1},
    {0x004F, 0x030F, 0x020C}, {0x004F, 0x0311, 0x020E}, {0x004F, 0x031B, 0x01A0}, {0x004F, 0x0323, 0x1ECC},
    {0x004F, 0x0328, 0x01EA}, {0x0050, 0x0301, 0x1E54}, {0x0050, 0x0307, 0x1E56}, {0x0052, 0x0301, 0x0154},
    {0x0052, 0x0307, 0x1E58}, {0x0052, 0x030C, 0x0158}, {0x0052, 0x030F, 0x0210}, {0x0052, 0x0311, 0x0212},
    {0x0052, 0x0323, 0x1E5A}, {0x0052, 0x0327, 0x0156}, {0x0052, 0x0331, 0x1E5E}, {0x0053, 0x0301, 0x015A},
    {0x0053, 0x0302, 0x015C}, {0x0053, 0x0307, 0x1E60}, {0x0053, 0x030C, 0x0160}, {0x0053, 0x0323, 0x1E62},
    {0x0053, 0x0326, 0x0218}, {0x0053, 0x0327, 0x015E}, {0x0054, 0x0307, 0x1E6A}, {0x0054, 0x030C, 0x0164},
    {0x0054, 0x0323, 0x1E6C}, {0x0054, 0x0326, 0x021A}, {0x0054, 0x0327, 0x0162}, {0x0054, 0x032D, 0x1E70},
    {0x0054, 0x0331, 0x1E6E}, {0x0055, 0x0300, 0x00D9}, {0x0055, 0x0301, 0x00DA}, {0x0055, 0x0302, 0x00DB},
    {0x0055, 0x0303, 0x0168}, {0x0055, 0x0304, 0x016A}, {0x0055, 0x0306, 0x016C}, {0x0055, 0x0308, 0x00DC},
    {0x0055, 0x0309, 0x1EE6}, {0x0055, 0x030A, 0x016E}, {0x0055, 0x030B, 0x0170}, {0x0055, 0x030C, 0x01D3},
    {0x0055, 0x030F, 0x0214}, {0x0055, 0x0311, 0x0216}, {0x0055, 0x031B, 0x01AF}, {0x0055, 0x0323, 0x1EE4},
    {0x0055, 0x0324, 0x1E72}, {0x0055, 0x0328, 0x0172}, {0x0055, 0x032D, 0x1E76}, {0x0055, 0x0330, 0x1E74},
    {0x0056, 0x0303, 0x1E7C}, {0x0056, 0x0323, 0x1E7E}, {0x0057, 0x0300, 0x1E80}, {0x0057, 0x0301, 0x1E82},
    {0x0057, 0x0302, 0x0174}, {0x0057, 0x0307, 0x1E86}, {0x0057, 0x0308, 0x1E84}, {0x0057, 0x0323, 0x1E88},
    {0x0058, 0x0307, 0x1E8A}, {0x0058, 0x0308, 0x1E8C}, {0x0059, 0x0300, 0x1EF2}, {0x0059, 0x0301, 0x00DD},
    {0x0059, 0x0302, 0x0176}, {0x0059, 0x0303, 0x1EF8}, {0x0059, 0x0304, 0x0232}, {0x0059, 0x0307, 0x1E8E},
    {0x0059, 0x0308, 0x0178}, {0x0059, 0x0309, 0x1EF6}, {0x0059, 0x0323, 0x1EF4}, {0x005A, 0x0301, 0x0179},
    {0x005A, 0x0302, 0x1E90}, {0x005A, 0x0307, 0x017B}, {0x005A, 0x030C, 0x017D}, {0x005A, 0x0323, 0x1E92},
    {0x005A, 0x0331, 0x1E94}, {0x0061, 0x0300, 0x00E0}, {0x0061, 0x0301, 0x00E1}, {0x0061, 0x0302, 0x00E2},
    {0x0061, 0x0303, 0x00E3}, {0x0061, 0x0304, 0x0101}, {0x0061, 0x0306, 0x0103}, {0x0061, 0x0307, 0x0227},
    {0x0061, 0x0308, 0x00E4}, {0x0061, 0x0309, 0x1EA3}, {0x0061, 0x030A, 0x00E5}, {0x0061, 0x030C, 0x01CE},
    {0x0061, 0x030F, 0x0201}, {0x0061, 0x0311, 0x0203}, {0x0061, 0x0323, 0x1EA1}, {0x0061, 0x0325, 0x1E01},
    {0x0061, 0x0328, 0x0105}, {0x0062, 0x0307, 0x1E03}, {0x0062, 0x0323, 0x1E05}, {0x0062, 0x0331, 0x1E07},
    {0x0063, 0x0301, 0x0107}, {0x0063, 0x0302, 0x0109}, {0x0063, 0x0307, 0x010B}, {0x0063, 0x030C, 0x010D},
    {0x0063, 0x0327, 0x00E7}, {0x0064, 0x0307, 0x1E0B}, {0x0064, 0x030C, 0x010F}, {0x0064, 0x0323, 0x1E0D},
    {0x0064, 0x0327, 0x1E11}, {0x0064, 0x032D, 0x1E13}, {0x0064, 0x0331, 0x1E0F}, {0x0065, 0x0300, 0x00E8},
    {0x0065, 0x0301, 0x00E9}, {0x0065, 0x0302, 0x00EA}, {0x0065, 0x0303, 0x1EBD}, {0x0065, 0x0304, 0x0113},
    {0x0065, 0x0306, 0x0115}, {0x0065, 0x0307, 0x0117}, {0x0065, 0x0308, 0x00EB}, {0x0065, 0x0309, 0x1EBB},
    {0x0065, 0x030C, 0x011B}, {0x0065, 0x030F, 0x0205}, {0x0065, 0x0311, 0x0207}, {0x0065, 0x0323, 0x1EB9},
    {0x0065, 0x0327, 0x0229}, {0x0065, 0x0328, 0x0119}, {0x0065, 0x032D, 0x1E19}, {0x0065, 0x0330, 0x1E1B},
    {0x0066, 0x0307, 0x1E1F}, {0x0067, 0x0301, 0x01F5}, {0x0067, 0x0302, 0x011D}, {0x0067, 0x0304, 0x1E21},
    {0x0067, 0x0306, 0x011F}, {0x0067, 0x0307, 0x0121}, {0x0067, 0x030C, 0x01E7}, {0x0067, 0x0327, 0x0123},
    {0x0068, 0x0302, 0x0125}, {0x0068, 0x0307, 0x1E23}, {0x0068, 0x0308, 0x1E27}, {0x0068, 0x030C, 0x021F},
    {0x0068, 0x0323, 0x1E25}, {0x0068, 0x0327, 0x1E29}, {0x0068, 0x032E, 0x1E2B}, {0x0068, 0x0331, 0x1E96},
    {0x0069, 0x0300, 0x00EC}, {0x0069, 0x0301, 0x00ED}, {0x0069, 0x0302, 0x00EE}, {0x0069, 0x0303, 0x0129},
    {0x0069, 0x0304, 0x012B}, {0x0069, 0x0306, 0x012D}, {0x0069, 0x0308, 0x00EF}, {0x0069, 0x0309, 0x1EC9},
    {0x0069, 0x030C, 0x01D0}, {0x0069, 0x030F, 0x0209}, {0x0069, 0x0311, 0x020B}, {0x0069, 0x0323, 0x1ECB},
    {0x0069, 0x0328, 0x012F}, {0x0069, 0x0330, 0x1E2D}, {0x006A, 0x0302, 0x0135}, {0x006A, 0x030C, 0x01F0},
    {0x006B, 0x0301, 0x1E31}, {0x006B, 0x030C, 0x01E9}, {0x006B, 0x0323, 0x1E33}, {0x006B, 0x0327, 0x0137},
    {0x006B, 0x0331, 0x1E35}, {0x006C, 0x0301, 0x013A}, {0x006C, 0x030C, 0x013E}, {0x006C, 0x0323, 0x1E37},
    {0x006C, 0x0327, 0x013C}, {0x006C, 0x032D, 0x1E3D}, {0x006C, 0x0331, 0x1E3B}, {0x006D, 0x0301, 0x1E3F},
    {0x006D, 0x0307, 0x1E41}, {0x006D, 0x0323, 0x1E43}, {0x006E, 0x0300, 0x01F9}, {0x006E, 0x0301, 0x0144},
    {0x006E, 0x0303, 0x00F1}, {0x006E, 0x0307, 0x1E45}, {0x006E, 0x030C, 0x0148}, {0x006E, 0x0323, 0x1E47},
    {0x006E, 0x0327, 0x0146}, {0x006E, 0x032D, 0x1E4B}, {0x006E, 0x0331, 0x1E49}, {0x006F, 0x0300, 0x00F2},
    {0x006F, 0x0301, 0x00F3}, {0x006F, 0x0302, 0x00F4}, {0x006F, 0x0303, 0x00F5}, {0x006F, 0x0304, 0x014D},
    {0x006F, 0x0306, 0x014F}, {0x006F, 0x0307, 0x022F}, {0x006F, 0x0308, 0x00F6}, {0x006F, 0x0309, 0x1ECF},
    {0x006F, 0x030B, 0x0151}, {0x006F, 0x030C, 0x01D2}, {0x006F, 0x030F, 0x020D}, {0x006F, 0x0311, 0x020F},
    {0x006F, 0x031B, 0x01A1}, {0x006F, 0x0323, 0x1ECD}, {0x006F, 0x0328, 0x01EB}, {0x0070, 0x0301, 0x1E55},
    {0x0070, 0x0307, 0x1E57}, {0x0072, 0x0301, 0x0155}, {0x0072, 0x0307, 0x1E59}, {0x0072, 0x030C, 0x0159},
    {0x0072, 0x030F, 0x0211}, {0x0072, 0x0311, 0x0213}, {0x0072, 0x0323, 0x1E5B}, {0x0072, 0x0327, 0x0157},
    {0x0072, 0x0331, 0x1E5F}, {0x0073, 0x0301, 0x015B}, {0x0073, 0x0302, 0x015D}, {0x0073, 0x0307, 0x1E61},
    {0x0073, 0x030C, 0x0161}, {0x0073, 0x0323, 0x1E63}, {0x0073, 0x0326, 0x0219}, {0x0073, 0x0327, 0x015F},
    {0x0074, 0x0307, 0x1E6B}, {0x0074, 0x0308, 0x1E97}, {0x0074, 0x030C, 0x0165}, {0x0074, 0x0323, 0x1E6D},
    {0x0074, 0x0326, 0x021B}, {0x0074, 0x0327, 0x0163}, {0x0074, 0x032D, 0x1E71}, {0x0074, 0x0331, 0x1E6F},
    {0x0075, 0x0300, 0x00F9}, {0x0075, 0x0301, 0x00FA}, {0x0075, 0x0302, 0x00FB}, {0x0075, 0x0303, 0x0169},
    {0x0075, 0x0304, 0x016B}, {0x0075, 0x0306, 0x016D}, {0x0075, 0x0308, 0x00FC}, {0x0075, 0x0309, 0x1EE7},
    {0x0075, 0x030A, 0x016F}, {0x0075, 0x030B, 0x0171}, {0x0075, 0x030C, 0x01D4}, {0x0075, 0x030F, 0x0215},
    {0x0075, 0x0311, 0x0217}, {0x0075, 0x031B, 0x01B0}, {0x0075, 0x0323, 0x1EE5}, {0x0075, 0x0324, 0x1E73},
    {0x0075, 0x0328, 0x0173}, {0x0075, 0x032D, 0x1E77}, {0x0075, 0x0330, 0x1E75}, {0x0076, 0x0303, 0x1E7D},
    {0x0076, 0x0323, 0x1E7F}, {0x0077, 0x0300, 0x1E81}, {0x0077, 0x0301, 0x1E83}, {0x0077, 0x0302, 0x0175},
    {0x0077, 0x0307, 0x1E87}, {0x0077, 0x0308, 0x1E85}, {0x0077, 0x030A, 0x1E98}, {0x0077, 0x0323, 0x1E89},
    {0x0078, 0x0307, 0x1E8B}, {0x0078, 0x0308, 0x1E8D}, {0x0079, 0x0300, 0x1EF3}, {0x0079, 0x0301, 0x00FD},
    {0x0079, 0x0302, 0x0177}, {0x0079, 0x0303, 0x1EF9}, {0x0079, 0x0304, 0x0233}, {0x0079, 0x0307, 0x1E8F},
    {0x0079, 0x0308, 0x00FF}, {0x0079, 0x0309, 0x1EF7}, {0x0079, 0x030A, 0x1E99}, {0x0079, 0x0323, 0x1EF5},
    {0x007A, 0x0301, 0x017A}, {0x007A, 0x0302, 0x1E91}, {0x007A, 0x0307, 0x017C}, {0x007A, 0x030C, 0x017E},
    {0x007A, 0x0323, 0x1E93}, {0x007A, 0x0331, 0x1E95}, {0x00A8, 0x0300, 0x1FED}, {0x00A8, 0x0301, 0x0385},
    {0x00A8, 0x0342, 0x1FC1}, {0x00C2, 0x0300, 0x1EA6}, {0x00C2, 0x0301, 0x1EA4}, {0x00C2, 0x0303, 0x1EAA},
    {0x00C2, 0x0309, 0x1EA8}, {0x00C4, 0x0304, 0x01DE}, {0x00C5, 0x0301, 0x01FA}, {0x00C6, 0x0301, 0x01FC},
    {0x00C6, 0x0304, 0x01E2}, {0x00C7, 0x0301, 0x1E08}, {0x00CA, 0x0300, 0x1EC0}, {0x00CA, 0x0301, 0x1EBE},
    {0x00CA, 0x0303, 0x1EC4}, {0x00CA, 0x0309, 0x1EC2}, {0x00CF, 0x0301, 0x1E2E}, {0x00D4, 0x0300, 0x1ED2},
    {0x00D4, 0x0301, 0x1ED0}, {0x00D4, 0x0303, 0x1ED6}, {0x00D4, 0x0309, 0x1ED4}, {0x00D5, 0x0301, 0x1E4C},
    {0x00D5, 0x0304, 0x022C}, {0x00D5, 0x0308, 0x1E4E}, {0x00D6, 0x0304, 0x022A}, {0x00D8, 0x0301, 0x01FE},
    {0x00DC, 0x0300, 0x01DB}, {0x00DC, 0x0301, 0x01D7}, {0x00DC, 0x0304, 0x01D5}, {0x00DC, 0x030C, 0x01D9},
    {0x00E2, 0x0300, 0x1EA7}, {0x00E2, 0x0301, 0x1EA5}, {0x00E2, 0x0303, 0x1EAB}, {0x00E2, 0x0309, 0x1EA9},
    {0x00E4, 0x0304, 0x01DF}, {0x00E5, 0x0301, 0x01FB}, {0x00E6, 0x0301, 0x01FD}, {0x00E6, 0x0304, 0x01E3},
    {0x00E7, 0x0301, 0x1E09}, {0x00EA, 0x0300, 0x1EC1}, {0x00EA, 0x0301, 0x1EBF}, {0x00EA, 0x0303, 0x1EC5},
    {0x00EA, 0x0309, 0x1EC3}, {0x00EF, 0x0301, 0x1E2F}, {0x00F4, 0x0300, 0x1ED3}, {0x00F4, 0x0301, 0x1ED1},
    {0x00F4, 0x0303, 0x1ED7}, {0x00F4, 0x0309, 0x1ED5}, {0x00F5, 0x0301, 0x1E4D}, {0x00F5, 0x0304, 0x022D},
    {0x00F5, 0x0308, 0x1E4F}, {0x00F6, 0x0304, 0x022B}, {0x00F8, 0x0301, 0x01FF}, {0x00FC, 0x0300, 0x01DC},
    {0x00FC, 0x0301, 0x01D8}, {0x00FC, 0x0304, 0x01D6}, {0x00FC, 0x030C, 0x01DA}, {0x0102, 0x0300, 0x1EB0},
    {0x0102, 0x0301, 0x1EAE}, {0x0102, 0x0303, 0x1EB4}, {0x0102, 0x0309, 0x1EB2}, {0x0103, 0x0300, 0x1EB1},
    {0x0103, 0x0301, 0x1EAF}, {0x0103, 0x0303, 0x1EB5}, {0x0103, 0x0309, 0x1EB3}, {0x0112, 0x0300, 0x1E14},
    {0x0112, 0x0301, 0x1E16}, {0x0113, 0x0300, 0x1E15}, {0x0113, 0x0301, 0x1E17}, {0x014C, 0x0300, 0x1E50},
    {0x014C, 0x0301, 0x1E52}, {0x014D, 0x0300, 0x1E51}, {0x014D, 0x0301, 0x1E53}, {0x015A, 0x0307, 0x1E64},
    {0x015B, 0x0307, 0x1E65}, {0x0160, 0x0307, 0x1E66}, {0x0161, 0x0307, 0x1E67}, {0x0168, 0x0301, 0x1E78},
    {0x0169, 0x0301, 0x1E79}, {0x016A, 0x0308, 0x1E7A}, {0x016B, 0x0308, 0x1E7B}, {0x017F, 0x0307, 0x1E9B},
    {0x01A0, 0x0300, 0x1EDC}, {0x01A0, 0x0301, 0x1EDA}, {0x01A0, 0x0303, 0x1EE0}, {0x01A0, 0x0309, 0x1EDE},
    {0x01A0, 0x0323, 0x1EE2}, {0x01A1, 0x0300, 0x1EDD}, {0x01A1, 0x0301, 0x1EDB}, {0x01A1, 0x0303, 0x1EE1},
    {0x01A1, 0x0309, 0x1EDF}, {0x01A1, 0x0323, 0x1EE3}, {0x01AF, 0x0300, 0x1EEA}, {0x01AF, 0x0301, 0x1EE8},
    {0x01AF, 0x0303, 0x1EEE}, {0x01AF, 0x0309, 0x1EEC}, {0x01AF, 0x0323, 0x1EF0}, {0x01B0, 0x0300, 0x1EEB},
    {0x01B0, 0x0301, 0x1EE9}, {0x01B0, 0x0303, 0x1EEF}, {0x01B0, 0x0309, 0x1EED}, {0x01B0, 0x0323, 0x1EF1},
    {0x01B7, 0x030C, 0x01EE}, {0x01EA, 0x0304, 0x01EC}, {0x01EB, 0x0304, 0x01ED}, {0x0226, 0x0304, 0x01E0},
    {0x0227, 0x0304, 0x01E1}, {0x0228, 0x0306, 0x1E1C}, {0x0229, 0x0306, 0x1E1D}, {0x022E, 0x0304, 0x0230},
    {0x022F, 0x0304, 0x0231}, {0x0292, 0x030C, 0x01EF}, {0x0391, 0x0300, 0x1FBA}, {0x0391, 0x0301, 0x0386},
    {0x0391, 0x0304, 0x1FB9}, {0x0391, 0x0306, 0x1FB8}, {0x0391, 0x0313, 0x1F08}, {0x0391, 0x0314, 0x1F09},
    {0x0391, 0x0345, 0x1FBC}, {0x0395, 0x0300, 0x1FC8}, {0x0395, 0x0301, 0x0388}, {0x0395, 0x0313, 0x1F18},
    {0x0395, 0x0314, 0x1F19}, {0x0397, 0x0300, 0x1FCA}, {0x0397, 0x0301, 0x0389}, {0x0397, 0x0313, 0x1F28},
    {0x0397, 0x0314, 0x1F29}, {0x0397, 0x0345, 0x1FCC}, {0x0399, 0x0300, 0x1FDA}, {0x0399, 0x0301, 0x038A},
    {0x0399, 0x0304, 0x1FD9}, {0x0399, 0x0306, 0x1FD8}, {0x0399, 0x0308, 0x03AA}, {0x0399, 0x0313, 0x1F38},
    {0x0399, 0x0314, 0x1F39}, {0x039F, 0x0300, 0x1FF8}, {0x039F, 0x0301, 0x038C}, {0x039F, 0x0313, 0x1F48},
    {0x039F, 0x0314, 0x1F49}, {0x03A1, 0x0314, 0x1FEC}, {0x03A5, 0x0300, 0x1FEA}, {0x03A5, 0x0301, 0x038E},
    {0x03A5, 0x0304, 0x1FE9}, {0x03A5, 0x0306, 0x1FE8}, {0x03A5, 0x0308, 0x03AB}, {0x03A5, 0x0314, 0x1F59},
    {0x03A9, 0x0300, 0x1FFA}, {0x03A9, 0x0301, 0x038F}, {0x03A9, 0x0313, 0x1F68}, {0x03A9, 0x0314, 0x1F69},
    {0x03A9, 0x0345, 0x1FFC}, {0x03AC, 0x0345, 0x1FB4}, {0x03AE, 0x0345, 0x1FC4}, {0x03B1, 0x0300, 0x1F70},
    {0x03B1, 0x0301, 0x03AC}, {0x03B1, 0x0304, 0x1FB1}, {0x03B1, 0x0306, 0x1FB0}, {0x03B1, 0x0313, 0x1F00},
    {0x03B1, 0x0314, 0x1F01}, {0x03B1, 0x0342, 0x1FB6}, {0x03B1, 0x0345, 0x1FB3}, {0x03B5, 0x0300, 0x1F72},
    {0x03B5, 0x0301, 0x03AD}, {0x03B5, 0x0313, 0x1F10}, {0x03B5, 0x0314, 0x1F11}, {0x03B7, 0x0300, 0x1F74},
    {0x03B7, 0x0301, 0x03AE}, {0x03B7, 0x0313, 0x1F20}, {0x03B7, 0x0314, 0x1F21}, {0x03B7, 0x0342, 0x1FC6},
    {0x03B7, 0x0345, 0x1FC3}, {0x03B9, 0x0300, 0x1F76}, {0x03B9, 0x0301, 0x03AF}, {0x03B9, 0x0304, 0x1FD1},
    {0x03B9, 0x0306, 0x1FD0}, {0x03B9, 0x0308, 0x03CA}, {0x03B9, 0x0313, 0x1F30}, {0x03B9, 0x0314, 0x1F31},
    {0x03B9, 0x0342, 0x1FD6}, {0x03BF, 0x0300, 0x1F78}, {0x03BF, 0x0301, 0x03CC}, {0x03BF, 0x0313, 0x1F40},
    {0x03BF, 0x0314, 0x1F41}, {0x03C1, 0x0313, 0x1FE4}, {0x03C1, 0x0314, 0x1FE5}, {0x03C5, 0x0300, 0x1F7A},
    {0x03C5, 0x0301, 0x03CD}, {0x03C5, 0x0304, 0x1FE1}, {0x03C5, 0x0306, 0x1FE0}, {0x03C5, 0x0308, 0x03CB},
    {0x03C5, 0x0313, 0x1F50}, {0x03C5, 0x0314, 0x1F51}, {0x03C5, 0x0342, 0x1FE6}, {0x03C9, 0x0300, 0x1F7C},
    {0x03C9, 0x0301, 0x03CE}, {0x03C9, 0x0313, 0x1F60}, {0x03C9, 0x0314, 0x1F61}, {0x03C9, 0x0342, 0x1FF6},
    {0x03C9, 0x0345, 0x1FF3}, {0x03CA, 0x0300, 0x1FD2}, {0x03CA, 0x0301, 0x0390}, {0x03CA, 0x0342, 0x1FD7},
    {0x03CB, 0x0300, 0x1FE2}, {0x03CB, 0x0301, 0x03B0}, {0x03CB, 0x0342, 0x1FE7}, {0x03CE, 0x0345, 0x1FF4},
    {0x03D2, 0x0301, 0x03D3}, {0x03D2, 0x0308, 0x03D4}, {0x0406, 0x0308, 0x0407}, {0x0410, 0x0306, 0x04D0},
    {0x0410, 0x0308, 0x04D2}, {0x0413, 0x0301, 0x0403}, {0x0415, 0x0300, 0x0400}, {0x0415, 0x0306, 0x04D6},
    {0x0415, 0x0308, 0x0401}, {0x0416, 0x0306, 0x04C1}, {0x0416, 0x0308, 0x04DC}, {0x0417, 0x0308, 0x04DE},
    {0x0418, 0x0300, 0x040D}, {0x0418, 0x0304, 0x04E2}, {0x0418, 0x0306, 0x0419}, {0x0418, 0x0308, 0x04E4},
    {0x041A, 0x0301, 0x040C}, {0x041E, 0x0308, 0x04E6}, {0x0423, 0x0304, 0x04EE}, {0x0423, 0x0306, 0x040E},
    {0x0423, 0x0308, 0x04F0}, {0x0423, 0x030B, 0x04F2}, {0x0427, 0x0308, 0x04F4}, {0x042B, 0x0308, 0x04F8},
    {0x042D, 0x0308, 0x04EC}, {0x0430, 0x0306, 0x04D1}, {0x0430, 0x0308, 0x04D3}, {0x0433, 0x0301, 0x0453},
    {0x0435, 0x0300, 0x0450}, {0x0435, 0x0306, 0x04D7}, {0x0435, 0x0308, 0x0451}, {0x0436, 0x0306, 0x04C2},
    {0x0436, 0x0308, 0x04DD}, {0x0437, 0x0308, 0x04DF}, {0x0438, 0x0300, 0x045D}, {0x0438, 0x0304, 0x04E3},
    {0x0438, 0x0306, 0x0439}, {0x0438, 0x0308, 0x04E5}, {0x043A, 0x0301, 0x045C}, {0x043E, 0x0308, 0x04E7},
    {0x0443, 0x0304, 0x04EF}, {0x0443, 0x0306, 0x045E}, {0x0443, 0x0308, 0x04F1}, {0x0443, 0x030B, 0x04F3},
    {0x0447, 0x0308, 0x04F5}, {0x044B, 0x0308, 0x04F9}, {0x044D, 0x0308, 0x04ED}, {0x0456, 0x0308, 0x0457},
    {0x0474, 0x030F, 0x0476}, {0x0475, 0x030F, 0x0477}, {0x04D8, 0x0308, 0x04DA}, {0x04D9, 0x0308, 0x04DB},
    {0x04E8, 0x0308, 0x04EA}, {0x04E9, 0x0308, 0x04EB}, {0x1E36, 0x0304, 0x1E38}, {0x1E37, 0x0304, 0x1E39},
    {0x1E5A, 0x0304, 0x1E5C}, {0x1E5B, 0x0304, 0x1E5D}, {0x1E62, 0x0307, 0x1E68}, {0x1E63, 0x0307, 0x1E69},
    {0x1EA0, 0x0302, 0x1EAC}, {0x1EA0, 0x0306, 0x1EB6}, {0x1EA1, 0x0302, 0x1EAD}, {0x1EA1, 0x0306, 0x1EB7},
    {0x1EB8, 0x0302, 0x1EC6}, {0x1EB9, 0x0302, 0x1EC7}, {0x1ECC, 0x0302, 0x1ED8}, {0x1ECD, 0x0302, 0x1ED9},
    {0x1F00, 0x0300, 0x1F02}, {0x1F00, 0x0301, 0x1F04}, {0x1F00, 0x0342, 0x1F06}, {0x1F00, 0x0345, 0x1F80},
    {0x1F01, 0x0300, 0x1F03}, {0x1F01, 0x0301, 0x1F05}, {0x1F01, 0x0342, 0x1F07}, {0x1F01, 0x0345, 0x1F81},
    {0x1F02, 0x0345, 0x1F82}, {0x1F03, 0x0345, 0x1F83}, {0x1F04, 0x0345, 0x1F84}, {0x1F05, 0x0345, 0x1F85},
    {0x1F06, 0x0345, 0x1F86}, {0x1F07, 0x0345, 0x1F87}, {0x1F08, 0x0300, 0x1F0A}, {0x1F08, 0x0301, 0x1F0C},
    {0x1F08, 0x0342, 0x1F0E}, {0x1F08, 0x0345, 0x1F88}, {0x1F09, 0x0300, 0x1F0B}, {0x1F09, 0x0301, 0x1F0D},
    {0x1F09, 0x0342, 0x1F0F}, {0x1F09, 0x0345, 0x1F89}, {0x1F0A, 0x0345, 0x1F8A}, {0x1F0B, 0x0345, 0x1F8B},
    {0x1F0C, 0x0345, 0x1F8C}, {0x1F0D, 0x0345, 0x1F8D}, {0x1F0E, 0x0345, 0x1F8E}, {0x1F0F, 0x0345, 0x1F8F},
    {0x1F10, 0x0300, 0x1F12}, {0x1F10, 0x0301, 0x1F14}, {0x1F11, 0x0300, 0x1F13}, {0x1F11, 0x0301, 0x1F15},
    {0x1F18, 0x0300, 0x1F1A}, {0x1F18, 0x0301, 0x1F1C}, {0x1F19, 0x0300, 0x1F1B}, {0x1F19, 0x0301, 0x1F1D},
    {0x1F20, 0x0300, 0x1F22}, {0x1F20, 0x0301, 0x1F24}, {0x1F20, 0x0342, 0x1F26}, {0x1F20, 0x0345, 0x1F90},
    {0x1F21, 0x0300, 0x1F23}, {0x1F21, 0x0301, 0x1F25}, {0x1F21, 0x0342, 0x1F27}, {0x1F21, 0x0345, 0x1F91},
    {0x1F22, 0x0345, 0x1F92}, {0x1F23, 0x0345, 0x1F93}, {0x1F24, 0x0345, 0x1F94}, {0x1F25, 0x0345, 0x1F95},
    {0x1F26, 0x0345, 0x1F96}, {0x1F27, 0x0345, 0x1F97}, {0x1F28, 0x0300, 0x1F2A}, {0x1F28, 0x0301, 0x1F2C},
    {0x1F28, 0x0342, 0x1F2E}, {0x1F28, 0x0345, 0x1F98}, {0x1F29, 0x0300, 0x1F2B}, {0x1F29, 0x0301, 0x1F2D},
    {0x1F29, 0x0342, 0x1F2F}, {0x1F29, 0x0345, 0x1F99}, {0x1F2A, 0x0345, 0x1F9A}, {0x1F2B, 0x0345, 0x1F9B},
    {0x1F2C, 0x0345, 0x1F9C}, {0x1F2D, 0x0345, 0x1F9D}, {0x1F2E, 0x0345, 0x1F9E}, {0x1F2F, 0x0345, 0x1F9F},
    {0x1F30, 0x0300, 0x1F32}, {0x1F30, 0x0301, 0x1F34}, {0x1F30, 0x0342, 0x1F36}, {0x1F31, 0x0300, 0x1F33},
    {0x1F31, 0x0301, 0x1F35}, {0x1F31, 0x0342, 0x1F37}, {0x1F38, 0x0300, 0x1F3A}, {0x1F38, 0x0301, 0x1F3C},
    {0x1F38, 0x0342, 0x1F3E}, {0x1F39, 0x0300, 0x1F3B}, {0x1F39, 0x0301, 0x1F3D}, {0x1F39, 0x0342, 0x1F3F},
    {0x1F40, 0x0300, 0x1F42}, {0x1F40, 0x0301, 0x1F44}, {0x1F41, 0x0300, 0x1F43}, {0x1F41, 0x0301, 0x1F45},
    {0x1F48, 0x0300, 0x1F4A}, {0x1F48, 0x0301, 0x1F4C}, {0x1F49, 0x0300, 0x1F4B}, {0x1F49, 0x0301, 0x1F4D},
    {0x1F50, 0x0300, 0x1F52}, {0x1F50, 0x0301, 0x1F54}, {0x1F50, 0x0342, 0x1F56}, {0x1F51, 0x0300, 0x1F53},
    {0x1F51, 0x0301, 0x1F55}, {0x1F51, 0x0342, 0x1F57}, {0x1F59, 0x0300, 0x1F5B}, {0x1F59, 0x0301, 0x1F5D},
    {0x1F59, 0x0342, 0x1F5F}, {0x1F60, 0x0300, 0x1F62}, {0x1F60, 0x0301, 0x1F64}, {0x1F60, 0x0342, 0x1F66},
    {0x1F60, 0x0345, 0x1FA0}, {0x1F61, 0x0300, 0x1F63}, {0x1F61, 0x0301, 0x1F65}, {0x1F61, 0x0342, 0x1F67},
    {0x1F61, 0x0345, 0x1FA1}, {0x1F62, 0x0345, 0x1FA2}, {0x1F63, 0x0345, 0x1FA3}, {0x1F64, 0x0345, 0x1FA4},
    {0x1F65, 0x0345, 0x1FA5}, {0x1F66, 0x0345, 0x1FA6}, {0x1F67, 0x0345, 0x1FA7}, {0x1F68, 0x0300, 0x1F6A},
    {0x1F68, 0x0301, 0x1F6C}, {0x1F68, 0x0342, 0x1F6E}, {0x1F68, 0x0345, 0x1FA8}, {0x1F69, 0x0300, 0x1F6B},
    {0x1F69, 0x0301, 0x1F6D}, {0x1F69, 0x0342, 0x1F6F}, {0x1F69, 0x0345, 0x1FA9}, {0x1F6A, 0x0345, 0x1FAA},
    {0x1F6B, 0x0345, 0x1FAB}, {0x1F6C, 0x0345, 0x1FAC}, {0x1F6D, 0x0345, 0x1FAD}, {0x1F6E, 0x0345, 0x1FAE},
    {0x1F6F, 0x0345, 0x1FAF}, {0x1F70, 0x0345, 0x1FB2}, {0x1F74, 0x0345, 0x1FC2}, {0x1F7C, 0x0345, 0x1FF2},
    {0x1FB6, 0x0345, 0x1FB7}, {0x1FBF, 0x0300, 0x1FCD}, {0x1FBF, 0x0301, 0x1FCE}, {0x1FBF, 0x0342, 0x1FCF},
    {0x1FC6, 0x0345, 0x1FC7}, {0x1FF6, 0x0345, 0x1FF7}, {0x1FFE, 0x0300, 0x1FDD}, {0x1FFE, 0x0301, 0x1FDE},
    {0x1FFE, 0x0342, 0x1FDF},
};

// Answers the precomposed character for Base followed by Mark, or 0 when the pair is not listed.
// EncodeLocked takes 0 as "no composite".
char16_t Compose(char16_t Base, char16_t Mark) {
  const TComposition key{Base, Mark, 0};
  const auto *end = std::end(kCompositions);
  const auto *it =
      std::lower_bound(std::begin(kCompositions), end, key, [](const TComposition &a, const TComposition &b) {
        return a.Base != b.Base ? a.Base < b.Base : a.Mark < b.Mark;
      });
  return (it != end && it->Base == Base && it->Mark == Mark) ? it->Composite : 0;
}

// Tests membership in the combining-mark blocks by code point. It is used to drop marks the page
// cannot hold and to keep a mark with the letter before it when a stream is cut.
bool IsCombiningMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
         (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// --- case mapping -----------------------------------------------------------------------

locale_t CaseLocale() {
  // The locale is looked up once as a function-local static, trying the names in order. When none
  // exists it stays null, and non-ASCII characters then keep their case.
  static const locale_t loc = [] {
    for (const char *name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

char32_t UpperChar(char32_t c) {
  // ASCII is mapped directly without the locale, so 'a'..'z' change case even when no UTF-8 locale
  // exists.
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  const locale_t loc = CaseLocale();
  if (!loc) return c;
  const char32_t u = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
  // Keep the UTF-16 length of the text unchanged.
  return ((c < 0x10000) == (u < 0x10000)) ? u : c;
}

// Same rules as UpperChar, including the refusal of a mapping that would move a character between
// the BMP and the supplementary planes.
char32_t LowerChar(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c;
  const locale_t loc = CaseLocale();
  if (!loc) return c;
  const char32_t l = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc));
  return ((c < 0x10000) == (l < 0x10000)) ? l : c;
}

// Maps each code point with Map and writes it back in exactly as many UTF-16 units as it read,
// which relies on UpperChar and LowerChar keeping the plane. Lone surrogates pass through
// unchanged.
template <class Fn>
std::u16string MapWide(std::u16string_view S, Fn Map) {
  std::u16string out;
  out.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    const char16_t c = S[i];
    if (IsHighSurrogate(c) && i + 1 < S.size() && IsLowSurrogate(S[i + 1])) {
      // Example: D801 DC28 gives 0x10000 + (1 << 10) + 0x28 = 0x10428. The mapped value is split
      // back the same way, which needs Map to keep it above 0xFFFF.
      const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(S[i + 1]) - 0xDC00);
      const char32_t m = Map(cp) - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (m >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (m & 0x3FF)));
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char16_t>(Map(c)));
    }
  }
  return out;
}

// --- pages --------------------------------------------------------------------------------

enum TByteClass : uint8_t { bcSingle = 0, bcLead = 1, bcUndefined = 2 };

// One iconv-backed code page: descriptors for both directions, opened on first use and
// guarded by the page's mutex (an iconv descriptor is not safe to share between threads).
struct TPage {
  // Copied from kPages by PageSlot when the slots are built.
  int Number;
  const char *IconvName;
  bool Dbcs;

  std::mutex Lock;
  // Opened means EnsureOpen has run, successfully or not, and Usable means it succeeded. Because
  // Opened is set first, a page whose converter is missing is tried only once.
  bool Opened = false;
  bool Usable = false;
  // -1 is iconv's value for a descriptor that is not open; the destructor closes only descriptors
  // that were opened.
  iconv_t ToUnicode = reinterpret_cast<iconv_t>(-1);
  iconv_t FromUnicode = reinterpret_cast<iconv_t>(-1);
  // Filled by EnsureOpen from how the converter treats each byte on its own.
  TByteClass ByteClass[256] = {};
  // Single-byte pages only: each byte as UTF-16, and the byte's upper/lower partner in
  // the page (the byte itself when the partner does not exist there).
  char16_t Decoded[256] = {};
  unsigned char Upper[256] = {};
  unsigned char Lower[256] = {};
  char16_t Folded[256] = {}; // upper case of Decoded, for comparisons
  bool AsciiAsIs = false;    // bytes below 0x80 stand for themselves
  // What each BMP character encodes to, learnt from the converter on first use (see
  // EncodedChar); allocated on the first encoding.
  std::unique_ptr<uint64_t[]> CharCache;

  ~TPage() {
    if (ToUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(ToUnicode);
    if (FromUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(FromUnicode);
  }
};

struct TPageEntry {
  int Number;
  const char *IconvName;
  bool Dbcs;
};

// Dbcs marks the double-byte pages. 54936 is multi-byte but is listed with false, and CharLength,
// AnsiCharLength and IsSingleByteTablePage tell it apart by its number.
const TPageEntry kPages[] = {
    {437, "CP437", false},   {850, "CP850", false},       {874, "CP874", false},     {932, "CP932", true},
    {936, "CP936", true},    {949, "CP949", true},        {950, "CP950", true},      {1250, "CP1250", false},
    {1251, "CP1251", false}, {1252, "CP1252", false},     {1253, "CP1253", false},   {1254, "CP1254", false},
    {1255, "CP1255", false}, {1256, "CP1256", false},     {1257, "CP1257", false},   {1258, "CP1258", false},
    {1361, "CP1361", true},  {10000, "MACINTOSH", false}, {54936, "GB18030", false},
};
constexpr std::size_t kPageCount = sizeof kPages / sizeof kPages[0];

// All slots are built together the first time any slot is asked for. call_once makes that happen
// once even under concurrent first calls, and the pages live until program exit, so the pointers
// handed out stay valid. Index must be below kPageCount.
TPage *PageSlot(std::size_t Index) {
  static std::unique_ptr<TPage> pages[kPageCount];
  static std::once_flag once;
  std::call_once(once, [] {
    for (std::size_t i = 0; i < kPageCount; ++i) {
      pages[i] = std::make_unique<TPage>();
      pages[i]->Number = kPages[i].Number;
      pages[i]->IconvName = kPages[i].IconvName;
      pages[i]->Dbcs = kPages[i].Dbcs;
    }
  });
  return pages[Index].get();
}

// Linear search of kPages by number. It answers null for any unlisted number, including the UTF-8
// and UTF-16 pages, which callers check before they get here.
TPage *FindPage(int Number) {
  for (std::size_t i = 0; i < kPageCount; ++i)
    if (kPages[i].Number == Number) return PageSlot(i);
  return nullptr;
}

// Runs iconv over In, appending to Out; stops at the first error and answers errno (0 when
// all input was consumed). Consumed tells how many input bytes were converted.
int RunIconv(iconv_t cd, const char *In, std::size_t InSize, std::string &Out, std::size_t &Consumed) {
  // The const_cast is needed because iconv's input pointer is non-const; the input is only read.
  char *inPtr = const_cast<char *>(In);
  std::size_t inLeft = InSize;
  char buf[4096];
  int err = 0;
  while (true) {
    char *outPtr = buf;
    std::size_t outLeft = sizeof buf;
    // Only when InSize is 0 is iconv called with a null input, which just writes any pending
    // output for the descriptor's state.
    const std::size_t r = iconv(cd, inLeft ? &inPtr : nullptr, &inLeft, &outPtr, &outLeft);
    Out.append(buf, outPtr - buf);
    if (r != static_cast<std::size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    // E2BIG only means the 4096-byte buffer filled up. Its contents were appended above, so the
    // loop calls again with an empty buffer.
    if (errno == E2BIG) continue;
    // Any other error (EILSEQ for an invalid sequence, EINVAL for one cut off at the end) stops
    // the run with inPtr at the offending byte, which Consumed then reports.
    err = errno;
    break;
  }
  Consumed = InSize - inLeft;
  // Flush what the converter still holds (pages that compose a letter with a following
  // mark keep the letter back), then the descriptor is in its initial state again.
  char *outPtr = buf;
  std::size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  Out.append(buf, outPtr - buf);
  // The all-null call resets the descriptor, so the next caller of this shared page starts without
  // leftover shift state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  return err;
}

// Turns pairs of bytes into little-endian UTF-16 units, dropping an odd final byte; e.g. bytes 41
// 00 E9 00 give the units 0x0041 and 0x00E9.
std::u16string FromLE(const std::string &Bytes) {
  std::u16string out(Bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(Bytes[2 * i]) |
                                   (static_cast<unsigned char>(Bytes[2 * i + 1]) << 8));
  return out;
}

// Declared ahead because EnsureOpen encodes case partners through EncodeLocked, and DecodeLocked
// is defined below it.
std::u16string DecodeLocked(TPage &P, std::string_view Bytes);
std::string EncodeLocked(TPage &P, std::u16string_view Text, bool *UsedDefault);

// Opens the descriptors and builds the byte tables; the caller holds P.Lock.
bool EnsureOpen(TPage &P) {
  // A repeated call answers the first outcome without reopening anything.
  if (P.Opened) return P.Usable;
  P.Opened = true;
  P.ToUnicode = iconv_open("UTF-16LE", P.IconvName);
  P.FromUnicode = iconv_open(P.IconvName, "UTF-16LE");
  if (P.ToUnicode == reinterpret_cast<iconv_t>(-1) || P.FromUnicode == reinterpret_cast<iconv_t>(-1)) {
    if (P.ToUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(P.ToUnicode);
    if (P.FromUnicode != reinterpret_cast<iconv_t>(-1)) iconv_close(P.FromUnicode);
    P.ToUnicode = P.FromUnicode = reinterpret_cast<iconv_t>(-1);
    return false;
  }
  // Each byte is converted alone. Success makes it a single-byte character, EINVAL (the converter
  // waits for more) a lead byte, and any other error an undefined byte. Decoded holds the UTF-16
  // unit when exactly one came out, else the byte value itself, which matches how DecodeLocked and
  // AppendRefused treat undefined bytes.
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string out;
    std::size_t consumed;
    const int err = RunIconv(P.ToUnicode, &byte, 1, out, consumed);
    P.ByteClass[b] = err == 0 ? bcSingle : (err == EINVAL ? bcLead : bcUndefined);
    P.Decoded[b] =
        (err == 0 && out.size() == 2)
            ? static_cast<char16_t>(static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8))
            : static_cast<char16_t>(b);
  }
  P.Usable = true;
  // Folded is what AnsiCompareText, AnsiCompareKey and AnsiCompareKeyTable use for table pages.
  for (int b = 0; b < 256; ++b) P.Folded[b] = static_cast<char16_t>(UpperChar(P.Decoded[b]));
  P.AsciiAsIs = true;
  // AsciiAsIs holds only when all 128 low bytes decode to themselves; CodePageToUnicode's
  // eight-byte fast path depends on it.
  for (int b = 0; b < 0x80; ++b) P.AsciiAsIs = P.AsciiAsIs && P.Decoded[b] == b;
  // For single-byte pages, each byte's case partner is found by mapping its character and encoding
  // the result back. The partner is taken only when it encodes to one byte without the default
  // character, so a byte whose upper-case letter the page lacks stays its own entry in Upper.
  if (!P.Dbcs) {
    for (int b = 0; b < 256; ++b) {
      P.Upper[b] = P.Lower[b] = static_cast<unsigned char>(b);
      if (P.ByteClass[b] != bcSingle) continue;
      const char16_t c = P.Decoded[b];
      for (int dir = 0; dir < 2; ++dir) {
        const char16_t m = static_cast<char16_t>(dir == 0 ? UpperChar(c) : LowerChar(c));
        if (m == c) continue;
        bool usedDefault = false;
        const std::string back = EncodeLocked(P, std::u16string_view(&m, 1), &usedDefault);
        if (!usedDefault && back.size() == 1) (dir == 0 ? P.Upper : P.Lower)[b] = static_cast<unsigned char>(back[0]);
      }
    }
  }
  return true;
}

// Converts in runs and handles each converter error at the byte where it stopped, so one bad byte
// costs about one character instead of the rest of the text.
std::u16string DecodeLocked(TPage &P, std::string_view Bytes) {
  std::u16string result;
  std::string chunk;
  std::size_t pos = 0;
  while (pos < Bytes.size()) {
    std::size_t consumed = 0;
    chunk.clear();
    const int err = RunIconv(P.ToUnicode, Bytes.data() + pos, Bytes.size() - pos, chunk, consumed);
    result += FromLE(chunk);
    if (err == 0) break;
    // Some converters (949) step over an unmapped pair before they report it. The bytes
    // consumed then fail on their own as well: the broken pair is behind pos, not at it.
    if (consumed > 0) {
      std::string again;
      std::size_t againConsumed = 0;
      // Running only the consumed bytes again shows whether the error lies inside them. If they
      // fail alone, one '?' follows their output and the scan continues past them.
      if (RunIconv(P.ToUnicode, Bytes.data() + pos, consumed, again, againConsumed) != 0) {
        result.push_back(u'?');
        pos += consumed;
        continue;
      }
    }
    pos += consumed;
    if (pos >= Bytes.size()) break;
    const unsigned char b = static_cast<unsigned char>(Bytes[pos]);
    if (err == EILSEQ || err == EINVAL) {
      if (P.ByteClass[b] == bcLead) {
        // A lead byte without a valid partner: one '?' for the broken pair; a byte that
        // can never be a trail byte (below 0x40) is kept for the next character.
        result.push_back(u'?');
        // Example: a lead byte followed by 0x31 gives '?', and 0x31 is decoded next as its own
        // character. A lead byte followed by 0x80 gives '?' and both bytes are skipped. A lead
        // byte at the very end gives '?' and the text ends.
        const bool keepNext = pos + 1 < Bytes.size() && static_cast<unsigned char>(Bytes[pos + 1]) < 0x40;
        pos += (keepNext || pos + 1 >= Bytes.size()) ? 1 : 2;
      } else {
        // An undefined single byte maps to U+00xx.
        result.push_back(static_cast<char16_t>(b));
        ++pos;
      }
    } else {
      // Any other failure of the converter: keep going byte by byte.
      result.push_back(static_cast<char16_t>(b));
      ++pos;
    }
  }
  return result;
}

// What a character the converter refused becomes: a mark the page cannot hold is dropped (the
// base letter stays), U+00xx goes back to its undefined byte, anything else is '?'.
void AppendRefused(TPage &P, char32_t Cp, std::string &Out, bool *UsedDefault) {
  // Only the '?' case sets UsedDefault. A dropped mark or an undefined byte written back as itself
  // does not count as lossy, and the latter round-trips: DecodeLocked turns that byte into U+00xx
  // and this turns it back into the same byte.
  if (IsCombiningMark(Cp)) return;
  if (Cp >= 0x80 && Cp <= 0xFF && P.ByteClass[Cp] == bcUndefined) {
    Out.push_back(static_cast<char>(Cp));
    return;
  }
  Out.push_back('?');
  if (UsedDefault) *UsedDefault = true;
}

// The converter over Text, with the characters it refuses handled one by one as above.
void EncodeRun(TPage &P, std::u16string_view Text, std::string &Result, bool *UsedDefault) {
  // The converter expects UTF-16LE. pos counts bytes, so pos / 2 is the unit at which the
  // converter stopped.
  const std::string le = Utf16ToLEBytes(Text);
  std::size_t pos = 0; // in bytes of le
  while (pos < le.size()) {
    std::size_t consumed = 0;
    const int err = RunIconv(P.FromUnicode, le.data() + pos, le.size() - pos, Result, consumed);
    pos += consumed;
    if (err == 0) break;
    const std::size_t unit = pos / 2;
    const char16_t c = Text[unit];
    std::size_t units = 1;
    char32_t cp = c;
    // A valid surrogate pair is refused as one code point, giving one '?' and skipping both units;
    // a lone surrogate is refused on its own.
    if (IsHighSurrogate(c) && unit + 1 < Text.size() && IsLowSurrogate(Text[unit + 1])) {
      cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(Text[unit + 1]) - 0xDC00);
      units = 2;
    }
    AppendRefused(P, cp, Result, UsedDefault);
    pos += units * 2;
  }
}

// Cache entries: 0 before the first use; else the low 32 bits hold up to four output bytes and
// bits 32-39 their count. kCacheRefused marks a character the converter refuses (its bytes are
// then those of AppendRefused), kCacheDefault one that became the default character.
constexpr uint64_t kCacheUnknown = 0;
// The flags lie above the byte area (bits 0-31) and the count (bits 32-39), so they never collide
// with them. kCacheKnown makes even an empty result, such as a dropped mark, non-zero, so it is
// not taken for an unknown slot.
constexpr uint64_t kCacheKnown = uint64_t{1} << 40;
constexpr uint64_t kCacheRefused = uint64_t{1} << 41;
// This entry carries no bytes and no count; EncodeLocked sends such characters through EncodeRun
// every time.
constexpr uint64_t kCacheAskEachTime = uint64_t{1} << 42; // longer output: the converter runs each time
constexpr uint64_t kCacheDefault = uint64_t{1} << 43;

// Example: output bytes B0 B1 give kCacheKnown | (2 << 32) | (B1 << 8) | B0. The first byte sits
// lowest, which EncodeLocked relies on when it writes the low four bytes in order.
uint64_t CacheEntry(const std::string &Bytes) {
  uint64_t e = kCacheKnown | (uint64_t{Bytes.size()} << 32);
  for (std::size_t i = 0; i < Bytes.size(); ++i) e |= uint64_t{static_cast<unsigned char>(Bytes[i])} << (8 * i);
  return e;
}

// A BMP character (not a surrogate) in the page, as a cache entry.
uint64_t EncodedChar(TPage &P, char16_t C) {
  // make_unique of an array value-initialises it, so every slot starts as kCacheUnknown. C must
  // not be a surrogate; EncodeLocked handles those before it gets here.
  if (!P.CharCache) P.CharCache = std::make_unique<uint64_t[]>(0x10000);
  uint64_t &slot = P.CharCache[C];
  if (slot != kCacheUnknown) return slot;
  const char le[2] = {static_cast<char>(C & 0xFF), static_cast<char>(C >> 8)};
  std::string out;
  std::size_t consumed = 0;
  // The character is converted alone. A refusal stores what AppendRefused produces, flagged so
  // that EncodeLocked can spot a refused mark and count defaults.
  if (RunIconv(P.FromUnicode, le, 2, out, consumed) != 0) {
    bool usedDefault = false;
    std::string refused;
    AppendRefused(P, C, refused, &usedDefault);
    slot = CacheEntry(refused) | kCacheRefused | (usedDefault ? kCacheDefault : 0);
  } else if (out.size() > 4) {
    slot = kCacheAskEachTime;
  } else {
    slot = CacheEntry(out);
  }
  return slot;
}

// Every page's converter turns each character into bytes on its own, without looking at its
// neighbours (1255 and 1258 decompose, but one character at a time), so text converts
// character by character through the cache. A letter followed by a combining mark the page
// does not hold is composed first when the page holds the composite (the letter's bytes are
// taken back and the composite's written instead); a mark the page holds (1255, 1258) stays
// the byte of its own, so that letter and mark read back as they were.
std::string EncodeLocked(TPage &P, std::u16string_view Text, bool *UsedDefault) {
  if (!P.CharCache) P.CharCache = std::make_unique<uint64_t[]>(0x10000);
  const uint64_t *const cache = P.CharCache.get();
  // Written through an index with room for four bytes at any time; the rare characters the
  // converter handles each time go through Slow.
  std::string result(Text.size() + 16, '\0');
  std::size_t w = 0;
  std::string slow;
  // Makes room for Slow plus four spare bytes before copying, then empties Slow for the next use.
  const auto flushSlow = [&] {
    if (w + slow.size() + 4 > result.size()) result.resize(std::max(result.size() * 2, w + slow.size() + 16));
    std::memcpy(result.data() + w, slow.data(), slow.size());
    w += slow.size();
    slow.clear();
  };
  // Collects the entries of characters that stay in the output; only their kCacheDefault bits are
  // read at the end.
  uint64_t defaults = 0;
  char16_t prev = 0;      // the character written last (0: none that could compose)
  std::size_t prevAt = 0; // where its bytes start
  uint64_t prevEntry = 0; // its cache entry, counted into defaults once it stays
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDFFF) [[unlikely]] {
      // Surrogates (pairs and lone ones): the converter decides.
      defaults |= prevEntry;
      // A surrogate ends any composition: with prev 0, a mark after it is not joined with the text
      // before it.
      prev = 0;
      prevEntry = 0;
      const std::size_t units = (IsHighSurrogate(c) && i + 1 < Text.size() && IsLowSurrogate(Text[i + 1])) ? 2 : 1;
      EncodeRun(P, Text.substr(i, units), slow, UsedDefault);
      flushSlow();
      i += units - 1;
      continue;
    }
    char16_t ch = c;
    // Composition is tried only for marks in U+0300..U+036F that the page refuses, and only after
    // a character that could compose. A mark the page holds keeps its own bytes.
    if (c >= 0x0300 && c <= 0x036F && prev != 0 && (EncodedChar(P, c) & kCacheRefused)) {
      const char16_t composite = Compose(prev, c);
      if (composite != 0 && !(EncodedChar(P, composite) & kCacheRefused)) {
        // Example: letter L written at prevAt, then a refused mark M whose composite K the page
        // holds. w goes back to prevAt, K's bytes overwrite L's, and L's entry is dropped so its
        // default flag is not counted. K then becomes prev, so a second mark can compose with K in
        // turn.
        w = prevAt;
        ch = composite;
        prevEntry = 0;
      }
    }
    defaults |= prevEntry;
    // The cache is read directly; EncodedChar runs only the first time a character is met.
    uint64_t e = cache[ch];
    if (e == kCacheUnknown) e = EncodedChar(P, ch);
    prev = ch;
    prevAt = w;
    prevEntry = e;
    if (e == kCacheAskEachTime) [[unlikely]] {
      EncodeRun(P, std::u16string_view(&ch, 1), slow, UsedDefault);
      flushSlow();
      continue;
    }
    // Grows by doubling before the write, so the four-byte memcpy below stays inside result.
    if (w + 4 > result.size()) result.resize(result.size() * 2);
    const auto bytes = static_cast<uint32_t>(e);
    const char four[4] = {static_cast<char>(bytes), static_cast<char>(bytes >> 8), static_cast<char>(bytes >> 16),
                          static_cast<char>(bytes >> 24)};
    // All four bytes are copied, but w advances only by the count in bits 32-39. Bytes beyond it
    // are overwritten by the next character or cut off by the final resize.
    std::memcpy(result.data() + w, four, 4);
    w += (e >> 32) & 0xFF;
  }
  defaults |= prevEntry;
  // UsedDefault is only ever set here, never cleared; EncodeRun may already have set it for
  // surrogates and uncached characters.
  if ((defaults & kCacheDefault) && UsedDefault) *UsedDefault = true;
  result.resize(w);
  return result;
}

// A supported page (falling back to the system page, then 1252), resolved.
TPage *PageOrFallback(int CodePage) {
  // Always answers a page, because 1252 is listed in kPages and the last lookup cannot fail. An
  // unsupported page number is served by the system page instead.
  if (TPage *p = FindPage(ResolveCodePage(CodePage))) return p;
  if (TPage *p = FindPage(SystemCodePage())) return p;
  return FindPage(1252);
}

// 0 means not yet determined. SystemCodePage fills it on first use, and SetSystemCodePage can set
// it or put it back to 0.
std::atomic<int> gSystemCodePage{0};

// The order is a page number from the application's own environment variable, then the locale
// variables, then 1252.
int PageFromEnvironment() {
  if (const char *v = std::getenv("FMREADER_ANSI_CODEPAGE"); v && *v) {
    int page = 0;
    const char *end = v + std::strlen(v);
    const auto r = std::from_chars(v, end, page);
    // The whole value must be a number (r.ptr == end), so "1251x" is rejected and the locale
    // variables decide instead.
    if (r.ec == std::errc() && r.ptr == end && page > 2 && IsCodePageSupported(page)) return page;
  }
  // LC_ALL, then LC_CTYPE, then LANG. The first non-empty one decides, even when its language maps
  // to 1252.
  for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char *v = std::getenv(name); v && *v) return CodePageForLocale(v);
  }
  return 1252;
}

// Pages decoded byte by byte through a table: every single-byte page. 1255 and 1258 too, whose
// converter would join a letter and a following mark into one precomposed character (alef and
// qamats into U+FB2F, "a" and the grave into U+00E0); the system's conversion gives each byte
// its own character, and so does the table.
bool IsSingleByteTablePage(const TPage &P) { return !P.Dbcs && P.Number != 54936; }

// Splits ANSI text into characters (byte ranges) for a multi-byte page.
std::size_t CharLength(const TPage &P, std::string_view S, std::size_t i) {
  // A lead byte starts a two-byte character, except at the end of S where it counts alone.
  const unsigned char b = static_cast<unsigned char>(S[i]);
  if (P.ByteClass[b] != bcLead || i + 1 >= S.size()) return 1;
  // GB18030 marks a four-byte sequence with a digit byte (0x30-0x39) after the lead. The length is
  // clipped at the end of S, so a lead and a digit as the last two bytes give 2.
  if (P.Number == 54936) {
    const unsigned char n = static_cast<unsigned char>(S[i + 1]);
    if (n >= 0x30 && n <= 0x39) return std::min<std::size_t>(4, S.size() - i);
  }
  return 2;
}

std::string MapUtf8Case(std::string_view S, bool Upper);

} // namespace

std::size_t AnsiCharLength(int CodePage, std::string_view S, std::size_t I) {
  if (I >= S.size() || static_cast<unsigned char>(S[I]) < 0x80) return 1;
  const int page = ResolveCodePage(CodePage);
  TPage *p = FindPage(page);
  if (!p || (!p->Dbcs && page != 54936)) return 1;
  std::lock_guard<std::mutex> lock(p->Lock);
  if (!EnsureOpen(*p)) return 1;
  return CharLength(*p, S, I);
}

namespace {

// UTF-8 and UTF-16 are mapped as Unicode. Other pages fall back as conversion does, and without a
// converter only ASCII letters change.
std::string MapAnsiCase(std::string_view S, int CodePage, bool Upper) {
  const int page = ResolveCodePage(CodePage);
  if (page == CP_UTF8) return MapUtf8Case(S, Upper);
  if (page == CP_UTF16LE)
    return Utf16ToLEBytes(Upper ? WideUpperCase(LEBytesToUtf16(S)) : WideLowerCase(LEBytesToUtf16(S)));
  TPage *p = PageOrFallback(page);
  std::lock_guard<std::mutex> lock(p->Lock);
  if (!EnsureOpen(*p)) return Upper ? AsciiUpper(S) : AsciiLower(S);
  std::string out(S);
  // Table pages need one lookup per byte and keep the length unchanged.
  if (IsSingleByteTablePage(*p)) {
    const unsigned char *table = Upper ? p->Upper : p->Lower;
    for (char &c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    return out;
  }
  out.clear();
  for (std::size_t i = 0; i < S.size();) {
    const std::size_t len = CharLength(*p, S, i);
    const std::string_view ch = S.substr(i, len);
    i += len;
    // ASCII single bytes are mapped directly without the converter.
    if (len == 1 && static_cast<unsigned char>(ch[0]) < 0x80) {
      out += Upper ? AsciiUpper(ch) : AsciiLower(ch);
      continue;
    }
    const std::u16string wide = DecodeLocked(*p, ch);
    const std::u16string mapped = Upper ? WideUpperCase(wide) : WideLowerCase(wide);
    bool usedDefault = false;
    std::string back;
    // Example: a double-byte character whose upper case the page lacks encodes to '?' with
    // usedDefault set, so its original two bytes are kept. A result that decodes back to something
    // else is refused the same way.
    if (mapped != wide) back = EncodeLocked(*p, mapped, &usedDefault);
    // Keep the character when its partner does not exist in the page.
    out += (mapped == wide || usedDefault || DecodeLocked(*p, back) != mapped) ? std::string(ch) : back;
  }
  return out;
}

std::string MapUtf8Case(std::string_view S, bool Upper) {
  // Character by character, so that bytes that are not valid UTF-8 stay as they are.
  std::string out;
  out.reserve(S.size());
  for (std::size_t i = 0; i < S.size();) {
    const unsigned char b = static_cast<unsigned char>(S[i]);
    // The length comes from the lead byte alone: 0xF0 and above 4, 0xE0 and above 3, 0xC0 and
    // above 2, anything else 1, clipped at the end of S.
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    len = std::min(len, S.size() - i);
    const std::string_view ch = S.substr(i, len);
    i += len;
    const std::u16string wide = Utf8ToUtf16(ch);
    // When decoding and re-encoding does not give back the same bytes, the bytes are copied
    // unchanged, so text that is not valid UTF-8 survives.
    if (Utf16ToUtf8(wide) != ch) {
      out += ch;
      continue;
    }
    out += Utf16ToUtf8(Upper ? WideUpperCase(wide) : WideLowerCase(wide));
  }
  return out;
}

} // namespace

// --- system page ----------------------------------------------------------------------------

int CodePageForLocale(std::string_view LocaleName) {
  // Only the language (before '_', '.' or '@') and, for Chinese, the country pick the page; the
  // encoding part is ignored. Examples: "zh_TW.UTF-8" gives 950, "zh_CN" 936, "sr@latin" 1251,
  // "pt_BR" 1252.
  const std::size_t langEnd = LocaleName.find_first_of("_.@");
  const std::string lang = AsciiLower(LocaleName.substr(0, langEnd));
  std::string country;
  if (langEnd != std::string_view::npos && LocaleName[langEnd] == '_') {
    const std::string_view rest = LocaleName.substr(langEnd + 1);
    // The country is cut at '.' or '@', so "zh_HK.Big5" gives "HK".
    country = AsciiUpper(rest.substr(0, rest.find_first_of(".@")));
  }
  struct TLang {
    const char *Lang;
    int Page;
  };
  static const TLang kLangs[] = {
      {"ru", 1251}, {"uk", 1251}, {"bg", 1251}, {"sr", 1251}, {"be", 1251}, {"mk", 1251}, {"cs", 1250},
      {"pl", 1250}, {"hu", 1250}, {"sk", 1250}, {"sl", 1250}, {"hr", 1250}, {"ro", 1250}, {"sq", 1250},
      {"el", 1253}, {"tr", 1254}, {"az", 1254}, {"he", 1255}, {"ar", 1256}, {"fa", 1256}, {"ur", 1256},
      {"lt", 1257}, {"lv", 1257}, {"et", 1257}, {"vi", 1258}, {"th", 874},  {"ja", 932},  {"ko", 949},
  };
  if (lang == "zh") return (country == "TW" || country == "HK" || country == "MO") ? 950 : 936;
  for (const auto &l : kLangs)
    if (lang == l.Lang) return l.Page;
  return 1252; // also "C", "POSIX" and empty names
}

int SystemCodePage() {
  // Relaxed order is enough here: two threads that find 0 at once both work the page out from the
  // environment and store it.
  int page = gSystemCodePage.load(std::memory_order_relaxed);
  if (page == 0) {
    page = PageFromEnvironment();
    gSystemCodePage.store(page, std::memory_order_relaxed);
  }
  return page;
}

void SetSystemCodePage(int CodePage) {
  // An unsupported value, or one of 2 or less, stores 0, so the next SystemCodePage reads the
  // environment again.
  gSystemCodePage.store(CodePage > 2 && IsCodePageSupported(CodePage) ? CodePage : 0, std::memory_order_relaxed);
}

int ResolveCodePage(int CodePage) {
  // The three symbolic pages become real ones. The system page is looked up on every call, so a
  // later SetSystemCodePage takes effect at once. Other numbers, UTF-8 and UTF-16 included, pass
  // through unchanged.
  switch (CodePage) {
  case CP_ACP: return SystemCodePage();
  case CP_OEMCP: return 437;
  case CP_MACCP: return 10000;
  default: return CodePage;
  }
}

bool IsCodePageSupported(int CodePage) {
  const int page = ResolveCodePage(CodePage);
  if (page == CP_UTF16LE || page == CP_UTF8) return true;
  // Checking a listed page opens its converter and builds its tables, so the first check costs as
  // much as the first use.
  TPage *p = FindPage(page);
  if (!p) return false;
  std::lock_guard<std::mutex> lock(p->Lock);
  return EnsureOpen(*p);
}

// The charsets by the names the graphics layer gives them (this layer sits below it).
int CodePageOfCharset(int Charset) {
  // Charsets not listed give CP_ACP, which TextCodePage replaces with the caller's default.
  switch (Charset) {
  // ANSI_CHARSET is fixed to 1252, not to the system page.
  case 0: return 1252;       // ANSI_CHARSET
  case 77: return CP_MACCP;  // MAC_CHARSET
  case 128: return 932;      // SHIFTJIS_CHARSET
  case 129: return 949;      // HANGEUL_CHARSET
  case 130: return 1361;     // JOHAB_CHARSET
  case 134: return 936;      // GB2312_CHARSET
  case 136: return 950;      // CHINESEBIG5_CHARSET
  case 161: return 1253;     // GREEK_CHARSET
  case 162: return 1254;     // TURKISH_CHARSET
  case 163: return 1258;     // VIETNAMESE_CHARSET
  case 177: return 1255;     // HEBREW_CHARSET
  case 178: return 1256;     // ARABIC_CHARSET
  case 186: return 1257;     // BALTIC_CHARSET
  case 204: return 1251;     // RUSSIAN_CHARSET
  case 222: return 874;      // THAI_CHARSET
  case 238: return 1250;     // EASTEUROPE_CHARSET
  case 255: return CP_OEMCP; // OEM_CHARSET
  default: return CP_ACP;
  }
}

// Example: 204 gives 1251, while an unlisted charset such as 1 gives DefaultPage.
int TextCodePage(int Charset, int DefaultPage) {
  const int page = CodePageOfCharset(Charset);
  return page == CP_ACP ? DefaultPage : page;
}

// GB18030 (54936) is not counted as double-byte here, although CharLength treats it as multi-byte.
bool IsDBCSCodePage(int CodePage) {
  switch (ResolveCodePage(CodePage)) {
  case 932:
  case 936:
  case 949:
  case 950:
  case 1361: return true;
  default: return false;
  }
}

// --- conversion -----------------------------------------------------------------------------

std::u16string CodePageToUnicode(int CodePage, std::string_view Bytes) {
  const int page = ResolveCodePage(CodePage);
  if (page == CP_UTF16LE) return LEBytesToUtf16(Bytes);
  if (page == CP_UTF8) return Utf8ToUtf16(Bytes);
  // An unsupported page is decoded with the system page, or 1252 when that is unsupported too.
  TPage *p = PageOrFallback(page);
  std::lock_guard<std::mutex> lock(p->Lock);
  if (!EnsureOpen(*p)) {
    // No converter at all: bytes as U+00xx.
    std::u16string out;
    for (const char c : Bytes) out.push_back(static_cast<unsigned char>(c));
    return out;
  }
  // Table pages decode one byte to one unit, so out is sized once and filled by index.
  if (IsSingleByteTablePage(*p)) {
    std::u16string out(Bytes.size(), u'\0');
    const auto *b = reinterpret_cast<const unsigned char *>(Bytes.data());
    const std::size_t n = Bytes.size();
    std::size_t i = 0;
    if (p->AsciiAsIs) {
      // Runs of eight ASCII bytes are widened as they are.
      for (uint64_t w; i + 8 <= n; i += 8) {
        std::memcpy(&w, b + i, 8);
        // Eight bytes are read as one word. When none has its high bit set they are ASCII and
        // widen as they are; otherwise each goes through Decoded. The tail shorter than eight
        // bytes always goes through Decoded.
        if (w & 0x8080808080808080ull)
          for (std::size_t k = 0; k < 8; ++k) out[i + k] = p->Decoded[b[i + k]];
        else
          for (std::size_t k = 0; k < 8; ++k) out[i + k] = b[i + k];
      }
    }
    for (; i < n; ++i) out[i] = p->Decoded[b[i]];
    return out;
  }
  // Double-byte pages and GB18030 go through the converter with its error handling.
  return DecodeLocked(*p, Bytes);
}

std::string UnicodeToCodePage(int CodePage, std::u16string_view Text, bool *UsedDefault) {
  // Cleared first so the flag reports this conversion only; everything after only sets it.
  if (UsedDefault) *UsedDefault = false;
  const int page = ResolveCodePage(CodePage);
  if (page == CP_UTF16LE) return Utf16ToLEBytes(Text);
  if (page == CP_UTF8) return Utf16ToUtf8(Text);
  TPage *p = PageOrFallback(page);
  std::lock_guard<std::mutex> lock(p->Lock);
  // Without a converter, units below 0x100 become their byte and anything else becomes '?'.
  if (!EnsureOpen(*p)) {
    std::string out;
    for (const char16_t c : Text) {
      const bool fits = c < 0x100;
      out.push_back(fits ? static_cast<char>(c) : '?');
      if (!fits && UsedDefault) *UsedDefault = true;
    }
    return out;
  }
  return EncodeLocked(*p, Text, UsedDefault);
}

// Marks that are dropped and undefined bytes written back do not count; only the default character
// does.
bool UnicodeFitsCodePage(int CodePage, std::u16string_view Text) {
  bool usedDefault = false;
  UnicodeToCodePage(CodePage, Text, &usedDefault);
  return !usedDefault;
}

std::string ConvertCodePage(int FromPage, int ToPage, std::string_view Bytes, bool *UsedDefault) {
  // Goes through UTF-16, so a byte undefined in FromPage comes out as U+00xx and, in a target
  // where that byte is also undefined, returns as the same byte.
  return UnicodeToCodePage(ToPage, CodePageToUnicode(FromPage, Bytes), UsedDefault);
}

// FFrom is resolved once here. FTo is resolved on each conversion, so a later change of system
// page affects only the target.
TCodePageStreamConverter::TCodePageStreamConverter(int FromPage, int ToPage)
    : FFrom(ResolveCodePage(FromPage)), FTo(ToPage) {}

// The largest n such that Bytes[0, n) converts the same alone as within Bytes: the cut lies
// before a character that starts afresh (never inside a UTF-8 sequence, a surrogate pair or a
// double-byte character) and that is not a combining mark (which could join the letter before
// it). 0 when there is no such point.
std::size_t TCodePageStreamConverter::SafeCut(std::string_view Bytes) const {
  const auto *b = reinterpret_cast<const unsigned char *>(Bytes.data());
  const std::size_t n = Bytes.size();
  if (FFrom == CP_UTF16LE) {
    // Starts at the last whole unit, so at least one unit is always held back, and a cut before a
    // low surrogate or a mark is passed over. Example: units A, B, U+0301 in six bytes: index 4
    // holds the mark and index 2 holds B, so the cut is 2 and B waits with its mark.
    for (std::size_t i = (n - 2) & ~std::size_t{1}; i >= 2; i -= 2) {
      const char16_t u = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
      if (!IsLowSurrogate(u) && !IsCombiningMark(u)) return i;
    }
    return 0;
  }
  if (FFrom == CP_UTF8) {
    // Example: "e" followed by CC 81: index 2 is a continuation byte, index 1 is 0xCC and nothing
    // lies before it, so the answer is 0 and the bytes wait for more input.
    for (std::size_t i = n - 1; i >= 1; --i) {
      // A lead or ASCII byte, but not the lead byte of U+0300-U+037F.
      if ((b[i] & 0xC0) != 0x80 && b[i] != 0xCC && b[i] != 0xCD) return i;
      // A continuation byte after three more can belong to no sequence (four bytes at most).
      if (i >= 4 && (b[i] & 0xC0) == 0x80 && (b[i - 1] & 0xC0) == 0x80 && (b[i - 2] & 0xC0) == 0x80 &&
          (b[i - 3] & 0xC0) == 0x80)
        return i;
    }
    return 0;
  }
  TPage *p = PageOrFallback(FFrom);
  std::lock_guard<std::mutex> lock(p->Lock);
  // Without a converter every byte converts alone, so any cut would do.
  if (!EnsureOpen(*p)) return n; // bytes as U+00xx, one by one
  if (IsSingleByteTablePage(*p)) {
    // Cuts before the last byte that does not decode to a combining mark. Marks thus stay with
    // their letter, and EncodeLocked on the target side can still compose them.
    for (std::size_t i = n - 1; i >= 1; --i)
      if (!IsCombiningMark(p->Decoded[b[i]])) return i;
    return 0;
  }
  // Multi-byte pages and those whose converter joins letters with marks: before a byte that is
  // never the second (or later) byte of a character nor a mark: the controls, space and the
  // punctuation below '0'.
  for (std::size_t i = n - 1; i >= 1; --i)
    if (b[i] < 0x30) return i;
  return 0;
}

std::string TCodePageStreamConverter::Convert(std::string_view Bytes, bool *UsedDefault) {
  // Only a prefix of FPending that ends at a cut point is converted; the rest waits for the next
  // call or for Finish.
  FPending.append(Bytes);
  // Fewer than two bytes can never be cut.
  if (FPending.size() < 2) return {};
  std::size_t cut = SafeCut(FPending);
  // With no cut point, input is held until MaxPending bytes pile up and is then converted anyway;
  // the even length keeps UTF-16 units whole.
  if (cut == 0) {
    if (FPending.size() < MaxPending) return {};
    cut = FPending.size() & ~std::size_t{1}; // keeps UTF-16 input in whole units
  }
  bool used = false;
  std::string out = ConvertCodePage(FFrom, FTo, std::string_view(FPending).substr(0, cut), &used);
  FPending.erase(0, cut);
  // UsedDefault is only set, never cleared, so one flag can collect over a whole stream.
  if (used && UsedDefault) *UsedDefault = true;
  return out;
}

// Converts everything still pending and empties the buffer, leaving the object ready for a new
// stream.
std::string TCodePageStreamConverter::Finish(bool *UsedDefault) {
  bool used = false;
  std::string out = ConvertCodePage(FFrom, FTo, FPending, &used);
  FPending.clear();
  if (used && UsedDefault) *UsedDefault = true;
  return out;
}

// --- case -------------------------------------------------------------------------------------

std::u16string WideUpperCase(std::u16string_view S) { return MapWide(S, UpperChar); }
std::u16string WideLowerCase(std::u16string_view S) { return MapWide(S, LowerChar); }

// Compares upper-cased UTF-16 code units ordinally, so order follows unit values and not any
// language's collation. The answer is always -1, 0 or 1.
int WideCompareText(std::u16string_view A, std::u16string_view B) {
  const std::u16string a = WideUpperCase(A);
  const std::u16string b = WideUpperCase(B);
  const int r = a.compare(b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

std::string AnsiUpperCase(std::string_view S, int CodePage) { return MapAnsiCase(S, CodePage, true); }
std::string AnsiLowerCase(std::string_view S, int CodePage) { return MapAnsiCase(S, CodePage, false); }

int AnsiCompareText(std::string_view A, std::string_view B, int CodePage) {
  const int page = ResolveCodePage(CodePage);
  TPage *p = (page == CP_UTF8 || page == CP_UTF16LE) ? nullptr : PageOrFallback(page);
  if (p) {
    std::unique_lock<std::mutex> lock(p->Lock);
    // For table pages, Folded holds for each byte the UpperChar of its decoded unit, the value the
    // decoding path below would compare.
    if (EnsureOpen(*p) && IsSingleByteTablePage(*p)) {
      // Table-driven: the upper-cased UTF-16 form of each byte, compared in order.
      const std::size_t n = std::min(A.size(), B.size());
      for (std::size_t i = 0; i < n; ++i) {
        const char16_t x = p->Folded[static_cast<unsigned char>(A[i])];
        const char16_t y = p->Folded[static_cast<unsigned char>(B[i])];
        if (x != y) return x < y ? -1 : 1;
      }
      // Equal up to the shorter length: the shorter text sorts first.
      return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
    }
  }
  // Unicode pages, multi-byte pages and pages without a converter are decoded and compared in
  // UTF-16.
  return WideCompareText(CodePageToUnicode(page, A), CodePageToUnicode(page, B));
}

// Builds a key whose ordinal comparison gives AnsiCompareText's order: per-byte Folded values for
// table pages, else the upper-cased decoded text. Key is resized in place, so a reused string
// keeps its storage.
void AnsiCompareKey(std::string_view S, std::u16string &Key, int CodePage) {
  const int page = ResolveCodePage(CodePage);
  TPage *p = (page == CP_UTF8 || page == CP_UTF16LE) ? nullptr : PageOrFallback(page);
  if (p) {
    std::unique_lock<std::mutex> lock(p->Lock);
    if (EnsureOpen(*p) && IsSingleByteTablePage(*p)) {
      Key.resize(S.size());
      for (std::size_t i = 0; i < S.size(); ++i) Key[i] = p->Folded[static_cast<unsigned char>(S[i])];
      return;
    }
  }
  Key = WideUpperCase(CodePageToUnicode(page, S));
}

// Copies the page's Folded table. It answers false for Unicode pages, double-byte pages, GB18030
// and pages without a converter, which have no per-byte table.
bool AnsiCompareKeyTable(char16_t (&Table)[256], int CodePage) {
  const int page = ResolveCodePage(CodePage);
  TPage *p = (page == CP_UTF8 || page == CP_UTF16LE) ? nullptr : PageOrFallback(page);
  if (!p) return false;
  std::unique_lock<std::mutex> lock(p->Lock);
  if (!EnsureOpen(*p) || !IsSingleByteTablePage(*p)) return false;
  std::copy(std::begin(p->Folded), std::end(p->Folded), std::begin(Table));
  return true;
}

bool AnsiSameText(std::string_view A, std::string_view B, int CodePage) {
  // The same bytes are the same text in any code page.
  if (A == B) return true;
  return AnsiCompareText(A, B, CodePage) == 0;
}

} // namespace plat

#pragma once
// The reader's drawn pictures: the notes tree's own icons and the main toolbar's icons, made by
// the program at 16 x 16 rather than read from files.
#include <QIcon>
#include <vector>

// How many icons the tree has of its own; the icons that notes bring follow them.
inline constexpr int TreeIconCount = 187;

// Tree icon Index: a small page, folder or mark in a colour of its own.
QIcon DrawTreeIcon(int Index);

// Refills Icons with the tree's own icons (each drawn when first shown: a publication shows a
// few of them), unless it holds exactly those already.
void LoadTreeIcons(std::vector<QIcon> &Icons);

// The toolbar's commands that carry a drawn icon.
enum class TToolIcon {
  Open,
  Print,
  Back,
  Forward,
  First,
  Previous,
  Next,
  Last,
  Top,
  Bottom,
  Navigator,
  Search,
  ZoomIn,
  ZoomOut,
  ZoomNormal,
  BookmarkAdd,
  BookmarkDelete,
  BookmarkRename,
  FullScreen,
  NormalWindow,
  Exit
};

// The command's picture in the theme's dark ink with a coloured accent.
QIcon DrawToolIcon(TToolIcon Kind);

#pragma once
// The viewer's default word delimiters, for whole-word search, word selection and the word walk.
#include <string>

// The 27 single bytes, in their stored order.
const std::string &RVDefaultDelimiters();

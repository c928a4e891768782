#pragma once
// An icon made only when it is first drawn, measured or asked about: for icons that a window
// builds by the hundred (or that load plug-ins to read) and mostly never shows.
#include <QIcon>
#include <functional>

namespace plat {
// Make is called once, on first use; the icon then behaves as the one it made.
QIcon DeferredIcon(std::function<QIcon()> Make);
} // namespace plat

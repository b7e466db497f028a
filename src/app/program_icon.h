// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The program's icon, at every size it is drawn in.

class QIcon;

namespace zorvik {

// The PNG renderings of packaging/icons (16 to 256 pixels), each read only when a size that
// needs it is drawn: making the icon reads nothing, and no image plugin is loaded to tell what
// the files are.
QIcon app_icon();

} // namespace zorvik

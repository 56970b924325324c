// core/: what every Part shares: UpdateState (g_state), the string-table ids
// and message helpers, the resource ids, the limits, the file-name rules.
//
// How core reports: its functions are checks and helpers that cannot fail in
// a way a caller acts on. A check returns bool (true: the name or value is
// acceptable); ShowStringMessage returns the button the user pressed. Core
// shows a message only when a caller asks it to.
#pragma once

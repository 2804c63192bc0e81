#pragma once

// Whether terminfo knows the terminal that TERM names and it can move the cursor: `dumb`,
// hard-copy and unknown terminals get the line mode instead of the full screen. Prints nothing.
bool OVTerminalCanAddressCursor();

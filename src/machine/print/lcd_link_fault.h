// The FPGA (the masking LCD's controller) that stops answering is a hardware fault as a board's
// error is: a transfer that passed the link's limit ends whoever lights the UV (the UV off at
// once), a print stops as an error with its own cause (history, the cloud and the LAN read it),
// and a fault box tells the user and holds every start until answered. The link itself was
// opened anew by the transfer that hung, so the next start finds out whether the FPGA answers
// before it lights anything.
#pragma once

// Acts once on the transfers that hung since it last acted; nothing when none did. Any thread
// that holds none of the FPGA's locks nor the print file's; takes the UI lock `mutex`. True when
// it acted.
bool lcd_link_fault_raise();
// For a caller whose own FPGA work may hang (the print's layer stream and checks): a mark taken
// before the work, and after it whether a transfer hung since, the fault then acted on (it may
// already have been, by the link's own report). Same threads as above.
unsigned long long lcd_link_mark();
bool lcd_link_lost_since(unsigned long long mark);

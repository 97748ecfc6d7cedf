// The window's English texts for what the guards before the flash decided:
// a refusal's reason and what became of BitLocker. The engine reports them
// as values (update/FlashGuards.h); only the window words them.
#pragma once

#include "update/FlashGuards.h"

// The text of a refusal (None has none: nullptr).
const wchar_t* RefusalText(FlashRefusal Refusal);
// The note every view after the guards shows (None has none: nullptr):
// BitLocker suspended until the next restart, or (Windows 7, suspended by
// the user) to be resumed by hand.
const wchar_t* BitLockerNoteText(BitLockerAction Action);

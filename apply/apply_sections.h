// Applying the file list to the installation: every section in its fixed order,
// every entry a replace, a delete or a patch of one file.
#pragma once

// Walks the 13 applied sections with one entry number across all of them and
// applies each entry. A failing entry is counted (its failure was shown where
// the patcher shows one) and the walk goes on. Returns the number of entries
// that failed: a replace, patch or delete whose file operation failed, or an
// entry skipped for an unsafe destination name or a missing packed file. An
// entry without an action, and a delete of a file already gone, are not
// failures. The worker records a nonzero count as "CurStat" 4.
//
// Stricter than a plain walk: an installed file is only ever replaced by
// renaming a complete, flushed file onto its name, so a failure leaves it as it
// was; a section not walked (its folder is empty) still uses up its entry
// numbers; a negative count is 0; an unsafe destination name is skipped.
int ApplySections();

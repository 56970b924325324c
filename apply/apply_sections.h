// Applying the file list to the installation: every section in its fixed order,
// every entry a replace, a delete or a patch of one file.
#pragma once

// Walks the 13 applied sections with one entry number across all of them and
// applies each entry. A failing entry is skipped (its failure was shown where
// the patcher shows one) and the walk goes on. Returns 0.
//
// Stricter than a plain walk: an installed file is only ever replaced by
// renaming a complete, flushed file onto its name, so a failure leaves it as it
// was; a section not walked (its folder is empty) still uses up its entry
// numbers; a negative count is 0; an unsafe destination name is skipped.
int ApplySections();

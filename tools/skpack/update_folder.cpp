#include "tools/skpack/update_folder.h"

UpdateFolder ReadUpdateFolder(const std::string& folder) {
    UpdateFolder update;
    update.descriptor = ReadWholeFile(folder + "/descriptor.ini");
    update.fileList = ReadWholeFile(folder + "/filelist.ini");
    update.store = ReadWholeFile(folder + "/store.bin");
    return update;
}

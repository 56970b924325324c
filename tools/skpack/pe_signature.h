// The signature of a Windows updater: whom it names as the signer, and its
// removal before skpack changes the executable (the signature covers the
// file's bytes, so a changed file would carry one that no longer fits it).
#pragma once

#include <string>

#include "tools/skpack/files.h"
#include "tools/skpack/pe_resources.h"

// The common name (CN) of the certificate that signed the first entry of a
// certificate table (WIN_CERTIFICATE, of type PKCS_SIGNED_DATA). False when
// the entry is of another type, damaged, or names no such certificate; never
// reads outside table.
bool ReadSignerName(const Bytes& table, std::string* name);

// The bytes of the table the header names; none for no table or a damaged one
// (its bytes are not all in the file).
Bytes CertificateTableBytes(const Bytes& file, const PeCertificateTable& table);

// Once outPath is written from the executable at inPath without the
// certificate table it had (RemovePeCertificateTable), tells so on stderr
// ("skpack COMMAND: note: ..."); nothing when it had none.
void TellSignatureRemoved(const PeCertificateTable& removed, const char* command,
                          const std::string& inPath, const std::string& outPath);

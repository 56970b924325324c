#include "tools/skpack/pe_signature.h"

#include <cstdio>
#include <cstring>

#include "format/little_endian.h"

// A certificate table entry (WIN_CERTIFICATE), 8-byte aligned in the table:
//
//   +0 dwLength          the entry's size, these 8 bytes included
//   +4 wRevision         0x0200
//   +6 wCertificateType  2: PKCS_SIGNED_DATA, a DER PKCS#7 message follows
//
// The PKCS#7 message, as far as this reader walks it (DER: a tag byte, a
// length, the content; every element is checked to lie within its parent):
//
//   ContentInfo SEQUENCE { OID signedData, [0] EXPLICIT SignedData }
//   SignedData SEQUENCE { INTEGER version, SET digestAlgorithms,
//                         SEQUENCE contentInfo, [0] certificates (optional),
//                         [1] crls (optional), SET signerInfos }
//   SignerInfo SEQUENCE { INTEGER version,
//                         SEQUENCE issuerAndSerialNumber { Name, INTEGER }, ... }
//   Certificate SEQUENCE { SEQUENCE tbsCertificate { [0] version (optional),
//                         INTEGER serial, SEQUENCE signature, Name issuer,
//                         SEQUENCE validity, Name subject, ... }, ... }
//   Name SEQUENCE OF SET OF SEQUENCE { OID type, string value }
//
// The signer's certificate is the one whose issuer and serial number are the
// first SignerInfo's: the table carries the chain, not only the signer's.

namespace {

const uint32_t kCertificateHeaderSize = 8;
const uint32_t kPkcsSignedData = 2;
const uint8_t kSequence = 0x30, kSet = 0x31, kInteger = 0x02, kOid = 0x06;
const uint8_t kContext0 = 0xA0, kContext1 = 0xA1;
const uint8_t kSignedDataOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
const uint8_t kCommonNameOid[] = {0x55, 0x04, 0x03};

// One DER element within [begin, end) of the buffer.
struct Element {
    uint8_t tag = 0;
    size_t start = 0;   // of its tag
    size_t content = 0; // of its content
    size_t end = 0;     // past its content
};

// Reads the element at *at (before end) and moves *at past it. Only one-byte
// tags and definite lengths of up to four bytes: DER has no other in a
// signature.
bool Next(const Bytes& der, size_t end, size_t* at, Element* element) {
    size_t p = *at;
    if (p >= end || end - p < 2) {
        return false;
    }
    element->start = p;
    element->tag = der[p++];
    if ((element->tag & 0x1F) == 0x1F) {
        return false;
    }
    size_t length = der[p++];
    if (length & 0x80) {
        size_t count = length & 0x7F;
        if (count == 0 || count > 4 || count > end - p) {
            return false;
        }
        length = 0;
        for (size_t i = 0; i < count; ++i) {
            length = (length << 8) | der[p++];
        }
    }
    if (length > end - p) {
        return false;
    }
    element->content = p;
    element->end = p + length;
    *at = element->end;
    return true;
}

bool Expect(const Bytes& der, size_t end, size_t* at, uint8_t tag, Element* element) {
    return Next(der, end, at, element) && element->tag == tag;
}

bool SameBytes(const Bytes& der, const Element& a, const Element& b) {
    return a.end - a.start == b.end - b.start &&
           memcmp(der.data() + a.start, der.data() + b.start, a.end - a.start) == 0;
}

bool IsOid(const Bytes& der, const Element& element, const uint8_t* oid, size_t size) {
    return element.tag == kOid && element.end - element.content == size &&
           memcmp(der.data() + element.content, oid, size) == 0;
}

// The common name of a Name, as printable text (a byte outside printable
// ASCII and UTF-8 shows as '?'; a BMPString's characters past ASCII too).
bool CommonName(const Bytes& der, const Element& nameElement, std::string* name) {
    size_t at = nameElement.content;
    Element set;
    while (Expect(der, nameElement.end, &at, kSet, &set)) {
        size_t inSet = set.content;
        Element pair;
        while (Expect(der, set.end, &inSet, kSequence, &pair)) {
            size_t inPair = pair.content;
            Element type, value;
            if (!Next(der, pair.end, &inPair, &type) || !Next(der, pair.end, &inPair, &value) ||
                !IsOid(der, type, kCommonNameOid, sizeof kCommonNameOid)) {
                continue;
            }
            name->clear();
            bool wide = value.tag == 0x1E; // BMPString: UTF-16, big-endian
            for (size_t i = value.content; i < value.end; i += wide ? 2 : 1) {
                uint32_t c = der[i];
                if (wide) {
                    c = i + 1 < value.end ? (c << 8 | der[i + 1]) : '?';
                }
                bool printable = (c >= 0x20 && c < 0x7F) || (!wide && c >= 0x80);
                name->push_back(printable ? static_cast<char>(c) : '?');
            }
            return true;
        }
    }
    return false;
}

} // namespace

bool ReadSignerName(const Bytes& table, std::string* name) {
    uint32_t length = 0, kinds = 0;
    if (!ReadLittleEndian32(table.data(), table.size(), 0, &length) ||
        !ReadLittleEndian32(table.data(), table.size(), 4, &kinds) ||
        length < kCertificateHeaderSize || length > table.size() ||
        (kinds >> 16) != kPkcsSignedData) {
        return false;
    }
    const Bytes& der = table;
    size_t end = length, at = kCertificateHeaderSize;
    Element info, oid, explicitData, signedData, element;
    if (!Expect(der, end, &at, kSequence, &info)) {
        return false;
    }
    at = info.content;
    if (!Next(der, info.end, &at, &oid) ||
        !IsOid(der, oid, kSignedDataOid, sizeof kSignedDataOid) ||
        !Expect(der, info.end, &at, kContext0, &explicitData)) {
        return false;
    }
    at = explicitData.content;
    if (!Expect(der, explicitData.end, &at, kSequence, &signedData)) {
        return false;
    }
    at = signedData.content;
    Element certificates, signerInfos;
    if (!Expect(der, signedData.end, &at, kInteger, &element) ||
        !Expect(der, signedData.end, &at, kSet, &element) ||
        !Expect(der, signedData.end, &at, kSequence, &element) ||
        !Next(der, signedData.end, &at, &certificates) || certificates.tag != kContext0) {
        return false; // a message without certificates names no signer's
    }
    Element next = certificates;
    while (next.tag != kSet && Next(der, signedData.end, &at, &next)) {
        if (next.tag != kContext1 && next.tag != kSet) {
            return false;
        }
    }
    if (next.tag != kSet) {
        return false;
    }
    signerInfos = next;
    Element signer, issuerAndSerial, issuer, serial;
    at = signerInfos.content;
    if (!Expect(der, signerInfos.end, &at, kSequence, &signer)) {
        return false;
    }
    at = signer.content;
    if (!Expect(der, signer.end, &at, kInteger, &element) ||
        !Expect(der, signer.end, &at, kSequence, &issuerAndSerial)) {
        return false; // a signer named by its key identifier is not looked for
    }
    at = issuerAndSerial.content;
    if (!Expect(der, issuerAndSerial.end, &at, kSequence, &issuer) ||
        !Expect(der, issuerAndSerial.end, &at, kInteger, &serial)) {
        return false;
    }
    size_t inCertificates = certificates.content;
    Element certificate;
    while (Expect(der, certificates.end, &inCertificates, kSequence, &certificate)) {
        size_t inCertificate = certificate.content;
        Element tbs, field, itsSerial, itsIssuer, subject;
        if (!Expect(der, certificate.end, &inCertificate, kSequence, &tbs)) {
            continue;
        }
        size_t inTbs = tbs.content;
        if (!Next(der, tbs.end, &inTbs, &field)) {
            continue;
        }
        itsSerial = field;
        if (field.tag == kContext0 && !Next(der, tbs.end, &inTbs, &itsSerial)) {
            continue;
        }
        if (itsSerial.tag == kInteger && Expect(der, tbs.end, &inTbs, kSequence, &field) &&
            Expect(der, tbs.end, &inTbs, kSequence, &itsIssuer) &&
            Expect(der, tbs.end, &inTbs, kSequence, &field) &&
            Expect(der, tbs.end, &inTbs, kSequence, &subject) &&
            SameBytes(der, itsSerial, serial) && SameBytes(der, itsIssuer, issuer)) {
            return CommonName(der, subject, name);
        }
    }
    return false;
}

Bytes CertificateTableBytes(const Bytes& file, const PeCertificateTable& table) {
    if (table.place != kTableAtEnd && table.place != kTableNotAtEnd) {
        return Bytes();
    }
    return Bytes(file.begin() + table.offset, file.begin() + table.offset + table.size);
}

void TellSignatureRemoved(const PeCertificateTable& table, const char* command,
                          const std::string& inPath, const std::string& outPath) {
    if (table.place == kTableAtEnd) {
        fprintf(stderr,
                "skpack %s: note: %s is signed; the signature would not fit the changed file, so "
                "%s is written unsigned: sign %s after this command\n",
                command, inPath.c_str(), outPath.c_str(), outPath.c_str());
    } else if (table.place == kTableNotAtEnd) {
        fprintf(stderr,
                "skpack %s: note: %s names a certificate table that is not at the end of the "
                "file (offset %u, %u bytes), which Windows ignores; %s is written without it: "
                "sign %s after this command\n",
                command, inPath.c_str(), table.offset, table.size, outPath.c_str(),
                outPath.c_str());
    }
}

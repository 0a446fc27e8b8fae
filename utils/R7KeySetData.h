#pragma once

// Internal to r7utils: the key set chosen at configure time (R7_KEYSET_FILE),
// written into a generated source. Read-only, referenced in place.
namespace R7KeySetData {

struct RawKey
{
    const char *n;
    int nSize;
    const char *e;
    int eSize;
};

extern const RawKey makerKeys[2];
extern const bool demo;
extern const char catalogueKeyPem[];
// PEM texts, ended by a null pointer.
extern const char *const makerRootsPem[];

} // namespace R7KeySetData

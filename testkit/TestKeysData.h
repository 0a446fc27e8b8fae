#pragma once

// Internal to testkit: the TEST ONLY key files, embedded at configure time.
namespace testkit {
namespace keydata {

// PEM private keys in the order of TestKey.
extern const char *const privateKeys[];
// PEM of the committed demo maker root.
extern const char makerRootCertificate[];

} // namespace keydata
} // namespace testkit

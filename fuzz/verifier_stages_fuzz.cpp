// Any bytes through one check of the data verifier's stages, as a hostile
// cache archive would feed them. Byte 0 picks the stage: the medium
// description, the key file, the journal document of a physical device in
// the first pass or in the second (with DeviceA, DeviceB and junk keys at
// positions the input chooses), or the same two of a virtual device. Bytes 1-2
// give the signature's length, byte 3 the name's, bytes 4-6 the key positions;
// then come the signature, the name and the document. Invariants: no crash,
// no sanitizer report, and the result is one of the three values.
#include "R7KELVerifierStageBIN.h"
#include "R7KELVerifierStageKEY.h"
#include "R7KELVerifierStageMEDIUM.h"

#include "DeviceBuilder.h"

#include <R7StaticRSAKey.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr size_t kHeader = 7;
const QString kUniq = QStringLiteral("ABC12345678901");

enum Mode { Medium, Key, Physical1, Physical2, Virtual1, Virtual2, ModeCount };

std::unique_ptr<R7KELVerifierStage> makeStage(int mode, const uint8_t *positions)
{
    const R7StaticRSAKey maker(0);
    if (mode == Medium)
        return std::make_unique<R7KELVerifierStageMEDIUM>(maker);
    if (mode == Key)
        return std::make_unique<R7KELVerifierStageKEY>(kUniq, maker);
    const bool virtualDevice = mode == Virtual1 || mode == Virtual2;
    auto stage = std::make_unique<R7KELVerifierStageBIN>(kUniq, maker, virtualDevice ? 200 : 104, false);
    stage->setSecondPass(mode == Physical2 || mode == Virtual2);
    static const QByteArray deviceA = testkit::DeviceBuilder::deviceACertificate();
    static const QByteArray deviceB = testkit::DeviceBuilder::deviceBCertificate();
    stage->setKey({ 0, positions[0] }, deviceA);
    stage->setKey({ 1, positions[1] * 4 }, deviceB);
    stage->setKey({ positions[2] % 3, positions[2] }, QByteArray(600, char(positions[2])));
    return stage;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < kHeader)
        return 0;
    const int mode = data[0] % ModeCount;
    const size_t signatureLength = std::min<size_t>(size_t(data[1]) << 8 | data[2], size - kHeader);
    const size_t nameLength = std::min<size_t>(data[3], size - kHeader - signatureLength);
    const char *rest = reinterpret_cast<const char *>(data + kHeader);
    const QByteArray signature(rest, int(signatureLength));
    const QString name = QString::fromUtf8(rest + signatureLength, int(nameLength));
    const size_t used = kHeader + signatureLength + nameLength;
    const QByteArray document(reinterpret_cast<const char *>(data + used), int(size - used));

    const std::unique_ptr<R7KELVerifierStage> stage = makeStage(mode, data + 4);
    const R7KELVerifierStage::VerifyResult result = stage->verify(signature, document, name);
    if (result != R7KELVerifierStage::Ok && result != R7KELVerifierStage::Failed
        && result != R7KELVerifierStage::Deferred)
        std::abort();
    // Every check that is not Ok says why.
    if (result != R7KELVerifierStage::Ok && stage->errorText().isEmpty())
        std::abort();
    return 0;
}

// Detached Ed25519 signatures (libsodium): the check that an executable handed over to is the one its publisher
// signed.
#pragma once

#include <QByteArray>
#include <QString>

namespace vx {

enum class SignatureCheck { Valid, NoKey, BadKey, NoSignature, BadSignature };

// Checks `signature` (the 64 bytes of a detached Ed25519 signature) of `message` against `publicKeyBase64` (the 32
// bytes of the public key in base64).
SignatureCheck VerifyDetachedSignature(const QByteArray& message, const QByteArray& signature,
                                       const QString& publicKeyBase64);

// A short English text for the log.
QString SignatureCheckText(SignatureCheck result);

} // namespace vx

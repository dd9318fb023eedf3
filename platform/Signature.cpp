/*
 * Verifies a detached Ed25519 signature with libsodium and turns the outcome into log text. The
 * key is checked before the signature, so a missing or malformed key is reported even when the
 * signature is missing too. Only a successful verification gives Valid.
 */
#include "platform/Signature.h"

#include <sodium.h>

namespace vx {

SignatureCheck VerifyDetachedSignature(const QByteArray& message, const QByteArray& signature,
                                       const QString& publicKeyBase64)
{
    if (publicKeyBase64.trimmed().isEmpty())
        return SignatureCheck::NoKey;
    // Decoding is strict: a stray character makes the key BadKey instead of being skipped. The
    // length test then demands exactly the size libsodium will read, since the verify call takes
    // no key length.
    const auto decoded = QByteArray::fromBase64Encoding(publicKeyBase64.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != crypto_sign_PUBLICKEYBYTES)
        return SignatureCheck::BadKey;
    if (signature.isEmpty())
        return SignatureCheck::NoSignature;
    // sodium_init may be called repeatedly and returns a negative value only on failure. A library
    // that cannot start therefore counts as a bad signature, never as a valid one.
    if (signature.size() != crypto_sign_BYTES || sodium_init() < 0)
        return SignatureCheck::BadSignature;
    const int result = crypto_sign_verify_detached(
        reinterpret_cast<const unsigned char*>(signature.constData()),
        reinterpret_cast<const unsigned char*>(message.constData()), static_cast<unsigned long long>(message.size()),
        reinterpret_cast<const unsigned char*>(decoded.decoded.constData()));
    return result == 0 ? SignatureCheck::Valid : SignatureCheck::BadSignature;
}

QString SignatureCheckText(SignatureCheck result)
{
    switch (result) {
    case SignatureCheck::Valid: return QStringLiteral("signature valid");
    case SignatureCheck::NoKey: return QStringLiteral("no public key configured");
    case SignatureCheck::BadKey: return QStringLiteral("the configured public key is not a base64 Ed25519 key");
    case SignatureCheck::NoSignature: return QStringLiteral("no signature");
    case SignatureCheck::BadSignature: return QStringLiteral("the signature does not verify");
    }
    // Reached only for a value that is none of the enumerators; a new enumerator needs its own
    // case above.
    return QString();
}

} // namespace vx

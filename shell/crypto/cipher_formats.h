#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/crypto/byte_view.h"

// The protected forms of the shell's data, each a fixed cipher, mode and text
// encoding. Every function raises DataDecodeError on any failure (key of the
// wrong length, bad Base64 or hex, bad padding, bad gzip data, a plaintext
// larger than LargestPayload); `DataDecode` applies each routine's own failure
// rule on top, and the content tool uses these directly so that a failure is
// never mistaken for a result.
//
// Keys are the UTF-8 bytes of the key text, used as they are. Text is UTF-8 in
// and out; decrypted text is returned byte for byte. Stateless; any thread.
namespace Kestrel::Crypto {

// The IV of script files (AES-CBC), the 16 ASCII bytes of "5098817630277041".
inline constexpr std::string_view SCRIPT_FILE_IV = "5098817630277041";
// The IV of protocol payloads such as the gate request and reply (AES-CBC).
inline constexpr std::string_view PROTOCOL_IV = "8370052916648802";

// The largest plaintext the formats encrypt, 1 GiB: one decryption pass reads
// its ciphertext back (OpenSSL takes at most 2^31 - 1 bytes a pass). Every
// encryption refuses larger input, so nothing is made that cannot be read.
inline constexpr std::size_t MAX_PAYLOAD_SIZE = std::size_t{1} << 30;

// The largest plaintext that encrypts to a payload which reads back: with
// gzip, also no larger than what decompression accepts (GzipSettings).
std::size_t LargestPayload(bool gzip);

// "is larger than the largest payload that reads back (N bytes)": the one
// refusal of oversized input, for callers that check sizes before reading.
std::string PayloadTooLargeText(std::size_t largest);

// Script files: Base64 text of AES-CBC ciphertext under the script file IV.
// Decryption reads the buffer as text, Base64-decodes it and decrypts in place,
// so the result is the only allocation.
std::string EncryptScript(ByteView source, std::string_view key);
Bytes DecryptScript(ByteView encryptedText, std::string_view key);

// Protocol payloads: Base64 of AES-CBC ciphertext under the protocol IV, the
// plaintext gzip-compressed at level 9 first when `gzip` is set.
std::string EncryptProto(std::string_view text, bool gzip, std::string_view key);
std::string DecryptProto(std::string_view encryptedText, bool gzip, std::string_view key);

// HTTPDNS names and answers: lower-case hex of DES-ECB ciphertext. Decryption
// reads the hex with HexDecodeIgnoringSpaces.
std::string EncryptDns(std::string_view text, std::string_view key);
std::string DecryptDns(std::string_view hexText, std::string_view key);

// General text under a caller's key: Base64 of DES-CBC ciphertext with an 8-byte IV.
std::string EncryptDesCbc(std::string_view text, std::string_view key, ByteView iv);
std::string DecryptDesCbc(std::string_view encryptedText, std::string_view key, ByteView iv);

}  // namespace Kestrel::Crypto

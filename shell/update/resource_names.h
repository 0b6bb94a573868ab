#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the name of a resource file may be, and what it becomes in a URL.
//
// Below the data folder the update keeps a few names for itself; this is the
// one list of them, and no index line may name one (or anything inside the
// staging folder), whatever its letter case, since a phone's shared storage
// may not tell case apart:
//
//   files.txt            the index of the tree
//   extract_version.txt  the app version whose package was extracted
//   files.txt.sig        the index's signature (kept for it, not yet written)
//   files.txt.verified   the record of files verified against the index
//                        (verified_record.h)
//   .staging/            what the update writes before it is put in place:
//                        downloads in progress and the files being replaced;
//                        anything in it may be removed at any start
//
// Plain functions on values; any thread.
namespace Kestrel::update {

inline constexpr std::string_view kStagingFolderName = ".staging";
inline constexpr std::string_view kIndexSignatureName = "files.txt.sig";
inline constexpr std::string_view kVerifiedRecordName = "files.txt.verified";

// Why `name` is one the update keeps for itself, or none.
std::optional<std::string> ReservedNameRefusal(std::string_view name);

// `name` as it stands in a URL path: each byte that cannot stand there (a
// control byte, space, '"', '#', '%', '<', '>', '?', '\', '^', '`', '{',
// '|', '}', DEL) as %XX, every other byte as written, UTF-8 included; so a
// name whose URL worked unescaped gives the same bytes.
std::string UrlPathOf(std::string_view name);

// Why a CDN or its upload tools may serve `name` under another name, or
// none: bytes the URL must escape, a '+' (read as a space by some), bytes
// beyond ASCII (normalised by some), or a name the update refuses.
std::optional<std::string> CdnRiskOf(std::string_view name);

}  // namespace Kestrel::update

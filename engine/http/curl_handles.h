#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

// Owning wrappers for libcurl's handles, so that every exit path frees them.
namespace engine::curl {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct ShareDeleter {
  void operator()(CURLSH* handle) const { curl_share_cleanup(handle); }
};
struct MimeDeleter {
  void operator()(curl_mime* handle) const { curl_mime_free(handle); }
};

using Easy = std::unique_ptr<CURL, EasyDeleter>;
using Multi = std::unique_ptr<CURLM, MultiDeleter>;
using Share = std::unique_ptr<CURLSH, ShareDeleter>;
using Mime = std::unique_ptr<curl_mime, MimeDeleter>;

// A header or connect-to list; curl keeps a pointer to it for as long as the
// easy handle uses it, so it must outlive the transfer.
class StringList {
 public:
  StringList() = default;
  StringList(const StringList&) = delete;
  StringList& operator=(const StringList&) = delete;
  StringList(StringList&& other) noexcept : head_(other.head_) { other.head_ = nullptr; }
  StringList& operator=(StringList&& other) noexcept {
    if (this != &other) {
      curl_slist_free_all(head_);
      head_ = other.head_;
      other.head_ = nullptr;
    }
    return *this;
  }
  ~StringList() { curl_slist_free_all(head_); }

  // False when curl could not allocate the entry; the list is unchanged then.
  bool Append(const std::string& entry) {
    curl_slist* grown = curl_slist_append(head_, entry.c_str());
    if (grown == nullptr) return false;
    head_ = grown;
    return true;
  }
  curl_slist* get() const { return head_; }
  bool empty() const { return head_ == nullptr; }

 private:
  curl_slist* head_ = nullptr;
};

// curl_global_init, once per process, before the first handle is made.
void EnsureGlobalInit();

}  // namespace engine::curl

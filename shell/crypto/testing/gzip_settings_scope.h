#pragma once

#include <cstddef>

#include "shell/crypto/gzip_stream.h"

namespace Kestrel::testing {

// Keeps the gzip limit a test sets to the test: the value in force when the
// scope opens comes back when it closes. Scopes nest.
class GzipSettingsScope {
 public:
  GzipSettingsScope() : _saved(Crypto::GzipSettings::MaxContentSize.load()) {}
  ~GzipSettingsScope() { Crypto::GzipSettings::MaxContentSize = _saved; }
  GzipSettingsScope(const GzipSettingsScope&) = delete;
  GzipSettingsScope& operator=(const GzipSettingsScope&) = delete;

  void SetMaxContentSize(std::size_t size) { Crypto::GzipSettings::MaxContentSize = size; }

 private:
  std::size_t _saved;
};

}  // namespace Kestrel::testing

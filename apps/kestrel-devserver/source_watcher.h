#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct inotify_event;

namespace Kestrel::DevServer {

// Watches a folder tree for edits (inotify) and reports each burst of them
// once the tree has been quiet for a moment, so an editor's save (a write, or
// a new file renamed over the old one, with a backup made and removed on the
// way) is one report, not five.
//
// What counts: a file written and closed, removed or moved in or out anywhere
// below the root, and folders made, removed or moved (a new folder is watched
// from then on). Names that editors and tools keep beside a file are not
// edits: hidden names (starting with "."), backups ending in "~", the
// pipeline's temporary siblings, and a file that is made and gone again
// within one burst (what `sed -i` writes before it renames).
//
// Threads: the watcher has a thread of its own; `changed` runs on it, one
// call at a time, and the next burst is gathered while it runs. The
// destructor stops the thread and joins it: no call runs after it returns,
// and a call under way is waited for.
class SourceWatcher {
 public:
  // The edited paths of one burst, relative to the root with "/" separators,
  // sorted and each once.
  using Changed = std::function<void(const std::vector<std::string>& paths)>;

  // A burst ends after `quiet` without an edit, or after `longest` of edits
  // that do not stop (a tool that writes for seconds still gets reports).
  struct Timing {
    std::chrono::milliseconds quiet{100};
    std::chrono::milliseconds longest{1000};
  };

  // Starts watching `root` and every folder below it. Throws
  // std::runtime_error naming the folder when it is no folder or cannot be
  // watched (the system's limit of watches reached, no permission).
  SourceWatcher(std::filesystem::path root, Changed changed, Timing timing);
  SourceWatcher(std::filesystem::path root, Changed changed) : SourceWatcher(std::move(root), std::move(changed), {}) {}
  ~SourceWatcher();
  SourceWatcher(const SourceWatcher&) = delete;
  SourceWatcher& operator=(const SourceWatcher&) = delete;

  const std::filesystem::path& Root() const { return root_; }

  // Whether the watcher takes `name` (one path element) as an edit.
  static bool IsEditName(std::string_view name);

 private:
  class Watches;
  void Run();
  // The path an event names, or none for a name that is no edit.
  std::optional<std::string> EditOf(const inotify_event& event);

  std::filesystem::path root_;
  Changed changed_;
  Timing timing_;
  int inotify_ = -1;
  int stop_ = -1;  // an eventfd the destructor signals
  std::unique_ptr<Watches> watches_;
  std::thread thread_;
};

}  // namespace Kestrel::DevServer

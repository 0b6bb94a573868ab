/*
 * Turns raw inotify events into reports of edited paths, one per burst. The constructor opens the
 * descriptors and watches the whole tree on the caller's thread, then starts the thread that runs
 * Run. Run polls inotify and the stop eventfd, passes each event through EditOf, and calls
 * `changed_` when the burst's deadline has passed. The watch table is used by the caller before
 * the thread starts and by that thread afterwards, so it needs no lock.
 */
#include "apps/kestrel-devserver/source_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include "apps/kestrel-pack/pack_io.h"

namespace Kestrel::DevServer {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// IN_MODIFY is left out, so a file still being written stays silent until its writer closes it.
constexpr std::uint32_t kEditEvents = IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

std::string Relative(const std::string& folder, std::string_view name) {
  return folder.empty() ? std::string(name) : folder + "/" + std::string(name);
}

}  // namespace

// The watch of each folder below the root, by its watch descriptor.
class SourceWatcher::Watches {
 public:
  Watches(int inotify, fs::path root) : inotify_(inotify), root_(std::move(root)) {}

  // Watches `relative` (empty: the root) and every folder below it. Throws
  // std::runtime_error naming the folder that cannot be watched.
  void Add(const std::string& relative) {
    const fs::path folder = relative.empty() ? root_ : root_ / relative;
    const int watch = inotify_add_watch(inotify_, folder.c_str(), kEditEvents | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (watch < 0) {
      // Saved at once, because building the message below may change errno.
      const int error = errno;
      // A folder gone again before it was watched has nothing to watch.
      if (error == ENOENT && !relative.empty()) return;
      throw std::runtime_error("cannot watch " + folder.string() + ": " + std::strerror(error) +
                               (error == ENOSPC ? " (the system's limit of inotify watches is reached)" : ""));
    }
    // inotify returns the same descriptor for a folder it already watches, so adding a folder
    // renamed within the tree replaces its old path here.
    folders_[watch] = relative;
    std::error_code ignored;
    // Listed after the watch is set: a subfolder made in between shows up as an event, in this
    // listing or in both, and adding it twice is harmless.
    for (fs::directory_iterator it(folder, ignored); !ignored && it != fs::directory_iterator();
         it.increment(ignored)) {
      const std::string name = it->path().filename().string();
      // Skipping links keeps the recursion inside the tree and out of link cycles. A hidden folder
      // such as ".git" gets no watch at all.
      if (IsEditName(name) && it->is_directory(ignored) && !it->is_symlink(ignored)) Add(Relative(relative, name));
    }
  }

  // The folder of `watch` relative to the root, or none for a watch already gone.
  const std::string* FolderOf(int watch) const {
    const auto found = folders_.find(watch);
    return found == folders_.end() ? nullptr : &found->second;
  }
  void Forget(int watch) { folders_.erase(watch); }

 private:
  int inotify_;
  fs::path root_;
  std::map<int, std::string> folders_;
};

// Rejects "init.lua~" by its last character and ".init.lua.swp" by its first. The size test before
// the suffix comparison keeps the subtraction from wrapping on short names.
bool SourceWatcher::IsEditName(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '~') return false;
  const std::string_view temporary = Pack::TEMPORARY_SUFFIX;
  return !(name.size() >= temporary.size() && name.substr(name.size() - temporary.size()) == temporary);
}

SourceWatcher::SourceWatcher(fs::path root, Changed changed, Timing timing)
    : root_(std::move(root)), changed_(std::move(changed)), timing_(timing) {
  std::error_code error;
  if (!fs::is_directory(root_, error)) throw std::runtime_error("cannot watch " + root_.string() + ": not a folder");
  inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (inotify_ < 0 || stop_ < 0) {
    // Read before the close calls, which may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
    throw std::runtime_error("cannot watch " + root_.string() + ": " + reason);
  }
  watches_ = std::make_unique<Watches>(inotify_, root_);
  // The destructor does not run for an object whose constructor throws, so the descriptors are
  // closed here.
  try {
    watches_->Add("");
  } catch (...) {
    ::close(inotify_);
    ::close(stop_);
    throw;
  }
  // Started last, since Run uses the descriptors and the watch table from its first pass.
  thread_ = std::thread([this] { Run(); });
}

SourceWatcher::~SourceWatcher() {
  const std::uint64_t one = 1;
  // Makes the eventfd readable, which wakes a poll that waits without a timeout. The descriptors
  // are closed after the join because Run uses them until it returns.
  [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
  thread_.join();
  ::close(inotify_);
  ::close(stop_);
}

void SourceWatcher::Run() {
  // The paths of the burst, and those that came into being in it: a name that
  // comes and goes within one burst (a tool's temporary file renamed away) is
  // no edit.
  std::set<std::string> burst;
  std::set<std::string> madeInBurst;
  Clock::time_point firstEdit{};
  Clock::time_point lastEdit{};
  // With the default timing, edits at 0 and 50 ms are due at min(150, 1000) = 150 ms. If they keep
  // coming and the last was at 950 ms, the burst is due at min(1050, 1000) = 1000 ms.
  const auto due = [&] { return std::min(lastEdit + timing_.quiet, firstEdit + timing_.longest); };
  // Aligned because the bytes are read in place as inotify_event. The buffer must hold at least
  // one event with the longest file name, or read fails.
  alignas(inotify_event) std::array<char, 16 * 1024> events{};
  for (;;) {
    const bool gathering = !burst.empty() || !madeInBurst.empty();
    int timeout = -1;
    if (gathering) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero timeouts. The clamp
      // below matters too: a negative timeout would make poll wait forever.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(due() - Clock::now()).count();
      timeout = static_cast<int>(std::max<std::int64_t>(left, 0));
    }
    std::array<pollfd, 2> ready{pollfd{inotify_, POLLIN, 0}, pollfd{stop_, POLLIN, 0}};
    if (::poll(ready.data(), ready.size(), timeout) < 0 && errno != EINTR) return;
    // A burst still being gathered is dropped on stop, not reported.
    if ((ready[1].revents & POLLIN) != 0) return;
    if ((ready[0].revents & POLLIN) != 0) {
      const ssize_t got = ::read(inotify_, events.data(), events.size());
      for (ssize_t at = 0; got > 0 && at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
        // Events vary in length: `len` counts the name with its padding. Advancing here, before
        // the `continue` below, keeps a skipped event from being read again.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        auto edited = EditOf(*event);
        if (!edited) continue;
        const auto now = Clock::now();
        if (burst.empty() && madeInBurst.empty()) firstEdit = now;
        lastEdit = now;
        const bool isFolder = (event->mask & IN_ISDIR) != 0;
        if ((event->mask & IN_CREATE) != 0 && !isFolder) {
          // For a temporary file renamed over init.lua, its creation enters `madeInBurst`, its
          // close enters `burst`, and its move away erases it from both. The move onto init.lua
          // then leaves that one path to report.
          madeInBurst.insert(std::move(*edited));  // an edit once it is written and closed
        } else if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0 && madeInBurst.erase(*edited) != 0) {
          burst.erase(*edited);
        } else {
          burst.insert(std::move(*edited));
        }
      }
      continue;
    }
    if (gathering && Clock::now() >= due()) {
      // Copied and cleared before the call, so the next burst starts empty. `changed_` must not
      // throw: an exception leaving the thread's function ends the process.
      const std::vector<std::string> paths(burst.begin(), burst.end());
      burst.clear();
      madeInBurst.clear();
      // Empty when all that happened was temporary files, or a file created but not yet closed;
      // the later close starts a burst of its own.
      if (!paths.empty()) changed_(paths);
    }
  }
}

// Also keeps the watch table current: it drops watches the kernel reports as gone and adds folders
// that appear, so each event must pass through here in order.
std::optional<std::string> SourceWatcher::EditOf(const inotify_event& event) {
  if ((event.mask & IN_IGNORED) != 0) {
    watches_->Forget(event.wd);
    return std::nullopt;
  }
  const std::string* folder = watches_->FolderOf(event.wd);
  if (folder == nullptr || event.len == 0) return std::nullopt;
  const std::string name(event.name);
  if (!IsEditName(name)) return std::nullopt;
  std::string path = Relative(*folder, name);
  // Files already inside a new folder raise no events of their own, but the folder's path is
  // returned below and so still triggers a report.
  if ((event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    try {
      watches_->Add(path);
    } catch (const std::runtime_error&) {
      // Its files are still packed with the whole tree at the next repack.
    }
  }
  return path;
}

}  // namespace Kestrel::DevServer

#pragma once

#include <string_view>

// The message names that travel through the controller; the value is what is
// sent. Who sends each and who receives it is told beside the sender.
struct NotiConst {
  NotiConst() = delete;

  static constexpr std::string_view START_UP = "StartUp";
  static constexpr std::string_view DISPATCH_MESSAGE = "DispatchMessage";
  static constexpr std::string_view ERROR_MESSAGE = "ErrorMessage";
  static constexpr std::string_view UPDATE_MESSAGE = "UpdateMessage";
  static constexpr std::string_view UPDATE_EXTRACT = "UpdateExtract";
  static constexpr std::string_view UPDATE_DOWNLOAD = "UpdateDownload";
  static constexpr std::string_view UPDATE_PROGRESS = "UpdateProgress";
  static constexpr std::string_view RESOURCE_INITED = "ResourceInited";
  static constexpr std::string_view FILE_UPDATED = "FileUpdated";
  static constexpr std::string_view RESOURCE_LOADING = "ResourceLoading";
  static constexpr std::string_view HINT_MESSAGE = "HintMessage";
  static constexpr std::string_view IO_ERROR_MESSAGE = "IOErrorMessage";
  static constexpr std::string_view START_EXTRACTING = "StartExtracting";
  static constexpr std::string_view START_DOWNLOADING = "StartDownloading";
  static constexpr std::string_view UPDATE_QUERY = "UpdateQuery";
};

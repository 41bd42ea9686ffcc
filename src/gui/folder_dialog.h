#pragma once

// The system's folder browser. UI thread.

#include <string_view>

#include "base/text.h"

class QWidget;

namespace vantrel {

inline constexpr std::string_view kDefaultBrowseTitle = "请选择一个文件夹";

// The chosen folder's full path, without a trailing "/" unless it is the root; empty when
// the user cancels.
std::string BrowseForFolder(std::string_view title, QWidget* owner,
                            std::string_view initialFolder = {});

}  // namespace vantrel

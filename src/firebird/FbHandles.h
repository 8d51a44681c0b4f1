// The client library's handle and status types, declared without its header: programs include
// this layer's headers and never see <ibase.h>. FbError.cpp checks that they match.
#pragma once

#include <cstdint>

struct GDS_QUAD_t;  // a blob id (ISC_QUAD)

namespace zarvo {

using TFbHandle = unsigned int;   // FB_API_HANDLE of 64-bit targets
using TFbStatus = std::intptr_t;  // ISC_STATUS

}  // namespace zarvo

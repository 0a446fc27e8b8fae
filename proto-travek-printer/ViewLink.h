#pragma once

namespace travek_proto {
template <typename T>
class HandleLink;
}

namespace travek_printer {

class POS_DeviceView;

// What the requests made on a view hold of it: cut when the view closes
// (HandleLink.h). Only the library's own sources need the full type.
using ViewLink = travek_proto::HandleLink<POS_DeviceView>;

} // namespace travek_printer

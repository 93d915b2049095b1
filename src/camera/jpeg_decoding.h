// How every JPEG decoder in Gestly decodes: the camera's MJPEG frames, the photo cameras and the replay tool.
//
// Constants only; usable from any thread.
#pragma once

namespace gestly::camera {

// The IDCT jpegdec is set to (its "idct-method"). Its default, "ifast", leaves pixels up to 3 levels off
// what libjpeg's accurate integer method gives, half a level darker on average; the accurate one matches
// other decoders (libjpeg's own default) to the level, so the hand models see the pixels they would
// anywhere else.
inline constexpr const char* kJpegIdctMethod = "islow";

}  // namespace gestly::camera

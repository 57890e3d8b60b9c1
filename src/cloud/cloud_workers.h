// The detached upload workers of the cloud module: the photo the cloud or an error report asks
// for (taken with the chamber light on), and the file-list and running-print thumbnails
// (cloud_thumb_jobs.h). The finished print's video worker starts through cloud_link.h.
#pragma once
#include "cloud/ota/ota.h"

// A photo capture that has no picture after this long is given up.
inline constexpr int PHOTO_WAIT_LIMIT_S = 30;

// Starts a photo capture (PUT to `url` when given, else posted to the device_image endpoint),
// hands a late URL to a capture that has not begun its upload, or drops the request.
void photo_request(ota_ctx_t *ctx, const char *url);

// How the finished print's video worker sends the file: drel_ota_video_upload unless a test
// installs another. The library's result (0 success).
extern int (*video_upload_send)(const char *path, int print_id);
// The default: the cloud module's upload.
int video_upload_send_cloud(const char *path, int print_id);

// Chunked file uploads into local storage "/mnt/path": the table of at most four open uploads,
// each written chunk by chunk into its temporary file ".upload-NN.part" (flushed per chunk
// before the answer), its MD5 kept incrementally, and renamed to its final name after the last
// byte. The LAN server thread owns the table; the server hands the writes and flushes to
// writer threads; only the count of open uploads is atomic, for readers on other threads.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "network/sdcp/sdcp_http.h"
#include "network/sdcp/sdcp_multipart.h"

inline constexpr int SDCP_UPLOAD_SLOTS = 4;
inline constexpr uint64_t SDCP_UPLOAD_CHUNK_MAX = 1048576;
inline constexpr uint64_t SDCP_UPLOAD_TOTAL_MAX = 2147483648ull;
inline constexpr uint64_t SDCP_UPLOAD_IDLE_MS = 299999;  // idle longer than this: reaped

// The parameters of one upload request.
struct upload_headers_t {
    char uuid[40];
    char md5[33];
    bool check;
    uint64_t offset;
    uint64_t total_size;
};

// Reads the expected digest, the check flag, the offset, the total size and the upload id from
// the request's headers or else its multipart fields: 0, or -1 with the reason logged.
int sdcp_upload_read_headers(const sdcp_http_request &req,
                             const std::vector<sdcp_multipart_part> &parts, upload_headers_t *out);
// "000000" / negative code as the JSON body of the reply.
std::string sdcp_upload_reply_body(int code);
// The free-space rule of a first chunk: the storage holds the file plus 1 MiB plus what the
// open uploads still have to write.
bool sdcp_upload_space_ok(uint64_t avail, uint64_t total_size, uint64_t due_of_open);

// Handles one POST of a chunk and fills the reply (always HTTP 200 with a JSON body); returns
// the code it answered (0 success). The chunk is written on the calling thread.
int sdcp_upload_handle(const sdcp_http_request &req, sdcp_http_reply *reply);

// Runs a function on the server thread (from a writer thread).
using sdcp_upload_post_fn = std::function<void(std::function<void()>)>;
// Gets the code answered and the reply, on the server thread.
using sdcp_upload_done_fn = std::function<void(int, sdcp_http_reply)>;
// As `sdcp_upload_handle`, but the chunk is written and flushed on a writer thread: `done`
// runs at once when nothing is to be written, else through `post` after the flush. The
// request's body must stay valid until `done` has run. A chunk of an upload whose previous
// chunk is still being written is answered -2 (the upload stays open).
void sdcp_upload_handle_async(const sdcp_http_request &req, const sdcp_upload_post_fn &post,
                              sdcp_upload_done_fn done);
// Aborts every upload idle for more than 299,999 ms at monotonic time `now_ms`.
void sdcp_upload_reap_expired(uint64_t now_ms);
// Waits for the writes under way, then aborts every open upload (the server stops).
void sdcp_upload_shutdown();
// Start-up, before the LAN server runs: removes the temporary files of uploads a power cut or a
// kill left in local storage.
void sdcp_upload_remove_leftovers();
// Aborts the upload with this id: 1, or 0 when none has it.
int sdcp_upload_abort_by_uuid(const char *uuid);
// 1 while an upload is open (any thread).
int sdcp_upload_is_active();
// The logical temporary / final path of an open slot, null for a free or unknown slot.
const char *sdcp_upload_active_temp_path(int slot);
const char *sdcp_upload_active_final_path(int slot);

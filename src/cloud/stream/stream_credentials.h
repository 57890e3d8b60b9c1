// The live stream's own credentials and files: the pin code and secret id in
// "disposable_params" (working directory), the viewer identities with their PSKs, the device
// profile and the settings the kit pushes. The last three live in a private folder (0700); every
// credential file is 0600 and opened without following symlinks. Values are drawn from
// getrandom and never logged.
#pragma once
#include <cstddef>
#include <string>

// Result codes of the identities file (as the kit's callbacks answer).
enum { PSK_OK = 200, PSK_BAD_REQUEST = 400, PSK_NOT_FOUND = 404, PSK_SERVER_ERROR = 500 };

// `length` characters of the 62-character alphabet (digits, upper-case, lower-case), no
// terminator added.
void getRandomStr(char *out, int length);

// Reads "disposable_params" into the buffers given (pin at most 9 characters, secret 128, PSK
// 1024); creates the file when it cannot be read. 0, or -1 when it can be neither read nor made.
int loadDisposableParams(char *pin, char *secret, char *psk);
// Draws and writes the values whose buffers are given (pin 4, secret 8, PSK 8 characters).
int createDisposableParams(char *pin, char *secret, char *psk);
// The "key:value" lines of a disposable-parameters text into the buffers given; unknown keys and
// lines without a colon are skipped.
void disposable_params_parse(const char *text, size_t len, char *pin, char *secret, char *psk);

// The PSK of `identity` in the identities file: PSK_OK (copied with its terminator),
// PSK_BAD_REQUEST (longer than `size` allows), PSK_NOT_FOUND, PSK_SERVER_ERROR (no file).
int GetPskFromFile(const char *identity, const char *file, char *psk, unsigned size);
// Draws an 8-character PSK into `psk` and appends the pair: PSK_OK, PSK_BAD_REQUEST (`size`
// below 9), PSK_SERVER_ERROR (the file cannot be opened).
int AppendPskToFile(const char *identity, const char *file, char *psk, unsigned size);
// The same lookup on the file's text; the first pair of an identity wins.
int psk_lookup(const char *text, size_t len, const char *identity, char *psk, unsigned size);

// The private folder (made 0700 when missing; refused when it is a symlink or not ours) and the
// files in it, as real paths below the device root. Empty when the folder cannot be had.
std::string stream_private_dir();
std::string stream_identities_file();
std::string stream_profile_file();
std::string stream_settings_file();

// The device profile in the kit's JSON form.
extern const char *tutk_profile_info;
// Writes the profile file (truncated first) and reads it back whole; empty on failure.
std::string tutk_profile_write_and_read();
// Stores the settings text the kit pushed; 0, or -1 when the file cannot be written.
int tutk_settings_save(const char *settings);

// Reads a credential file whole (at most `max` bytes) without following a symlink; false when it
// cannot be opened (errno set).
bool read_private_file(const std::string &path, std::string *out, size_t max);
// Writes a credential file (0600, no symlink followed), truncating it first.
bool write_private_file(const std::string &path, const std::string &text);

// The identity used when the cloud gave none: the setting in the private folder's
// "default_udid", else the built-in default.
std::string tutk_default_udid();

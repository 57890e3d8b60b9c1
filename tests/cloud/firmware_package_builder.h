// Builds firmware packages for the tests: gzip-compressed tar archives written with libarchive,
// member by member, including the kinds a package must never carry.
#pragma once
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <string>
#include <vector>

struct pkg_member_t {
    std::string name;
    enum kind_t { file, dir, symlink, hardlink, chardev } kind = file;
    std::string data{};    // file contents
    std::string target{};  // link target
};

// Bytes that do not compress, so a package has the size the test asks for.
inline std::string noise(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char &c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x);
    }
    return s;
}

// The archive's bytes; `gzip` false gives a plain tar.
inline std::string make_package(const std::vector<pkg_member_t> &members, bool gzip = true) {
    archive *a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    if (gzip) archive_write_add_filter_gzip(a);
    // The memory writer needs room for the whole archive: at worst the data plus headers.
    size_t room = 1 << 20;
    for (const pkg_member_t &m : members) room += m.data.size() + 4096;
    std::vector<char> buf(room);
    size_t used = 0;
    archive_write_open_memory(a, buf.data(), buf.size(), &used);
    for (const pkg_member_t &m : members) {
        archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, 0644);
        switch (m.kind) {
            case pkg_member_t::file:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_size(e, la_int64_t(m.data.size()));
                break;
            case pkg_member_t::dir:
                archive_entry_set_filetype(e, AE_IFDIR);
                archive_entry_set_perm(e, 0755);
                break;
            case pkg_member_t::symlink:
                archive_entry_set_filetype(e, AE_IFLNK);
                archive_entry_set_symlink(e, m.target.c_str());
                break;
            case pkg_member_t::hardlink:
                archive_entry_set_filetype(e, AE_IFREG);
                archive_entry_set_hardlink(e, m.target.c_str());
                break;
            case pkg_member_t::chardev:
                archive_entry_set_filetype(e, AE_IFCHR);
                archive_entry_set_rdevmajor(e, 1);
                archive_entry_set_rdevminor(e, 3);
                break;
        }
        archive_write_header(a, e);
        if (m.kind == pkg_member_t::file && !m.data.empty())
            archive_write_data(a, m.data.data(), m.data.size());
        archive_entry_free(e);
    }
    archive_write_close(a);
    archive_write_free(a);
    return std::string(buf.data(), used);
}

constexpr const char *kProduct = "Vexmora_Brenta_Zast_Q9X_Vorn";

// A package as the cloud ships it: the product folder with the motion board's firmware.
inline std::string good_package(size_t firmware_size = 4096) {
    return make_package(
        {{std::string(kProduct) + "/", pkg_member_t::dir},
         {std::string(kProduct) + "/marlin.bin", pkg_member_t::file, noise(firmware_size)}});
}

// glint-viewer: the simulated printer's screen in a window. Shows the shown framebuffer page
// turned back to 1280x720, scaled to the window, about 30 times a second, and sends mouse
// presses, drags and releases into the touch FIFO. Usage: glint-viewer --root DIR
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/fb_page.h"
#include "lib/touch_fifo.h"

namespace {

// The mapping of dev/fb0, made again when the file is replaced (a new run lays it out anew).
struct FbMap {
    const uint32_t *px = nullptr;
    ino_t ino = 0;

    bool refresh(const std::string &path) {
        struct stat st {};
        if (stat(path.c_str(), &st) != 0 || size_t(st.st_size) < kSimFbBytes) return false;
        if (px && st.st_ino == ino) return true;
        drop();
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        void *m = mmap(nullptr, kSimFbBytes, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (m == MAP_FAILED) return false;
        px = static_cast<const uint32_t *>(m);
        ino = st.st_ino;
        return true;
    }
    void drop() {
        if (px) munmap(const_cast<uint32_t *>(px), kSimFbBytes);
        px = nullptr;
    }
    ~FbMap() { drop(); }
};

int clampi(int v, int lo, int hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
}  // namespace

int main(int argc, char **argv) {
    std::string root;
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) root = argv[++i];
    if (root.empty()) {
        fprintf(stderr, "usage: glint-viewer --root DIR\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);  // the program may go away while a touch is written
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "glint-viewer: SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Window *win =
        SDL_CreateWindow("glintpanel", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         kSimScreenW, kSimScreenH, SDL_WINDOW_RESIZABLE);
    SDL_Renderer *ren = win ? SDL_CreateRenderer(win, -1, 0) : nullptr;
    SDL_Texture *tex =
        ren ? SDL_CreateTexture(ren, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                kSimScreenW, kSimScreenH)
            : nullptr;
    if (!tex) {
        fprintf(stderr, "glint-viewer: window: %s\n", SDL_GetError());
        SDL_Quit();
        return 1;
    }
    // Letter-boxed scaling; mouse positions then arrive in screen pixels.
    SDL_RenderSetLogicalSize(ren, kSimScreenW, kSimScreenH);

    FbMap fb;
    TouchFifo touch(root + "/dev/input/event0");
    std::vector<uint32_t> landscape(size_t(kSimScreenW) * kSimScreenH);
    bool down = false, quit = false;
    while (!quit) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) quit = true;
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
                down = true;
                touch.press(clampi(e.button.x, 0, kSimScreenW - 1),
                            clampi(e.button.y, 0, kSimScreenH - 1));
            } else if (e.type == SDL_MOUSEMOTION && down) {
                touch.move(clampi(e.motion.x, 0, kSimScreenW - 1),
                           clampi(e.motion.y, 0, kSimScreenH - 1));
            } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT && down) {
                down = false;
                touch.release();
            }
        }
        if (fb.refresh(root + "/dev/fb0")) {
            const uint32_t *page = fb.px + size_t(fb_shown_page(root)) * kSimFbPageBytes / 4;
            fb_page_unturn(page, kSimFbPortraitW, landscape.data());
            // The panel ignores alpha: show every pixel opaque.
            for (uint32_t &p : landscape) p |= 0xFF000000u;
            SDL_UpdateTexture(tex, nullptr, landscape.data(), kSimScreenW * 4);
        }
        SDL_SetRenderDrawColor(ren, 0, 0, 0, 255);
        SDL_RenderClear(ren);
        SDL_RenderCopy(ren, tex, nullptr, nullptr);
        SDL_RenderPresent(ren);
        SDL_Delay(33);
    }
    SDL_DestroyTexture(tex);
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_Quit();
    return 0;
}

// SDL's own window surface on X11 sends each frame with a shared-memory put
// followed by a round trip, so the main thread waits for the X server to copy
// the picture. Here the images take turns: the frame is written into the one
// the server is not reading, sent with a request for the completion event,
// and only the next write into the same image waits for that event.
#include "core/platform/plat_x11.h"

#include <SDL3/SDL.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform/plat_video.h"

namespace {

struct ShmImage {
  XImage* image;
  XShmSegmentInfo segment;
  bool attached;
  bool pending;  // sent, its completion not yet seen
};

// Three, so that by the time an image comes round again its completion has
// normally been read with the window's other events.
constexpr int kImages = 3;

struct ShmState {
  Display* display;
  Window window;
  GC gc;
  int completion_type;
  int capacity_w, capacity_h;
  ShmImage images[kImages];
  int next;  // the image the next frame is written into
  SDL_Surface* surface;
  SDL_Renderer* renderer;
};

ShmState shm;
int x_error = 0;

// A frame with nothing drawn over its picture is converted and sent by a
// thread of the images' own, from a copy of the plane, while the game goes
// on to its next frame. Everything else about the images stays on the main
// thread: it hands the frame over only once the thread is idle, and waits for
// it before it touches the images again. Xlib locks the Display for either.
struct ShmSender {
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake, idle;
  bool busy = false;  // a frame handed over and not yet sent
  bool quit = false;
  bool failed = false;  // a send the server would not take
  int image = 0;
  PlatWindowPicture picture = {};
  std::vector<uint8_t> plane;
  uint32_t palette[256] = {};
  uint64_t work_ns = 0;  // time spent converting and sending
  ~ShmSender();
};
ShmSender sender;

int note_x_error(Display*, XErrorEvent* event) {
  x_error = event->error_code ? event->error_code : 1;
  return 0;
}

bool is_completion_of(const XEvent* event, const ShmImage& image) {
  if (event->type != shm.completion_type) return false;
  const auto* done = reinterpret_cast<const XShmCompletionEvent*>(event);
  return done->shmseg == image.segment.shmseg;
}

// SDL's event pump reads the completions too: they are taken here, before SDL
// would drop them as events it does not know.
bool SDLCALL take_completion(void*, XEvent* event) {
  if (!shm.display || event->type != shm.completion_type) return true;
  for (ShmImage& image : shm.images)
    if (is_completion_of(event, image)) image.pending = false;
  return false;
}

Bool completion_predicate(Display*, XEvent* event, XPointer arg) {
  return is_completion_of(event, *reinterpret_cast<const ShmImage*>(arg)) ? True : False;
}

// A put the server refused sends no completion: the wait is bounded, so that
// such a frame costs a second rather than the game.
void wait_for(ShmImage& image) {
  if (!image.pending) return;
  XEvent event;
  const uint64_t deadline = SDL_GetTicks() + 1000;
  while (!XCheckIfEvent(shm.display, &event, completion_predicate, reinterpret_cast<XPointer>(&image))) {
    const uint64_t now = SDL_GetTicks();
    if (now >= deadline) break;
    pollfd connection = {ConnectionNumber(shm.display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(deadline - now));
  }
  image.pending = false;
}

// Sends the top left w x h of image number i and flushes; false when the
// request could not be made.
bool put_image(int i, int w, int h) {
  ShmImage& image = shm.images[i];
  if (!XShmPutImage(shm.display, shm.window, shm.gc, image.image, 0, 0, 0, 0, static_cast<unsigned>(w),
                    static_cast<unsigned>(h), True))
    return false;
  XFlush(shm.display);
  return true;
}

void send_frames() {
  std::unique_lock<std::mutex> hold(sender.lock);
  for (;;) {
    sender.wake.wait(hold, [] { return sender.busy || sender.quit; });
    if (sender.quit) return;
    hold.unlock();
    const uint64_t start = SDL_GetTicksNS();
    ShmImage& image = shm.images[sender.image];
    plat_convert_window(sender.picture, reinterpret_cast<uint32_t*>(image.image->data), image.image->bytes_per_line);
    const bool sent = put_image(sender.image, sender.picture.w, sender.picture.h);
    const uint64_t spent = SDL_GetTicksNS() - start;
    hold.lock();
    sender.work_ns += spent;
    if (!sent) sender.failed = true;
    sender.busy = false;
    sender.idle.notify_all();
  }
}

// Waits until the frame handed over is sent; false when a send failed.
bool finish_sending() {
  std::unique_lock<std::mutex> hold(sender.lock);
  sender.idle.wait(hold, [] { return !sender.busy; });
  return !sender.failed;
}

void stop_sender() {
  if (!sender.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(sender.lock);
    sender.quit = true;
  }
  sender.wake.notify_all();
  sender.thread.join();
  std::lock_guard<std::mutex> hold(sender.lock);
  sender.quit = sender.busy = sender.failed = false;
}

// A program that ends without closing the images still ends its thread.
ShmSender::~ShmSender() { stop_sender(); }

void free_image(ShmImage& image) {
  if (image.attached) XShmDetach(shm.display, &image.segment);
  if (image.image) {
    image.image->data = nullptr;  // the segment is not Xlib's to free
    XDestroyImage(image.image);
  }
  if (image.segment.shmaddr && image.segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(image.segment.shmaddr);
  image = {};
}

void free_images() {
  finish_sending();
  // Once the server has caught up, every completion still owed is queued.
  XSync(shm.display, False);
  XEvent event;
  for (ShmImage& image : shm.images) {
    while (XCheckIfEvent(shm.display, &event, completion_predicate, reinterpret_cast<XPointer>(&image))) {
    }
    image.pending = false;
  }
  if (shm.renderer) SDL_DestroyRenderer(shm.renderer);
  if (shm.surface) SDL_DestroySurface(shm.surface);
  shm.renderer = nullptr;
  shm.surface = nullptr;
  // The server lets go of the segments before they are removed.
  for (ShmImage& image : shm.images) free_image(image);
  XSync(shm.display, False);
  shm.capacity_w = shm.capacity_h = 0;
  shm.next = 0;
}

bool make_image(ShmImage& image, Visual* visual, int depth, int w, int h) {
  image.image = XShmCreateImage(shm.display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &image.segment,
                                static_cast<unsigned>(w), static_cast<unsigned>(h));
  if (!image.image) return SDL_SetError("XShmCreateImage failed");
  if (image.image->bits_per_pixel != 32 || image.image->byte_order != LSBFirst)
    return SDL_SetError("the window's pixels are not 32-bit XRGB");
  size_t bytes = static_cast<size_t>(image.image->bytes_per_line) * static_cast<size_t>(h);
  image.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (image.segment.shmid < 0) return SDL_SetError("shmget failed");
  image.segment.shmaddr = static_cast<char*>(shmat(image.segment.shmid, nullptr, 0));
  if (image.segment.shmaddr == reinterpret_cast<char*>(-1)) {
    shmctl(image.segment.shmid, IPC_RMID, nullptr);
    image.segment.shmaddr = nullptr;
    return SDL_SetError("shmat failed");
  }
  image.segment.readOnly = False;
  image.image->data = image.segment.shmaddr;
  // A server on another machine refuses the segment with an error, which is
  // caught here rather than ending the program.
  x_error = 0;
  XSync(shm.display, False);
  int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(note_x_error);
  Status attached = XShmAttach(shm.display, &image.segment);
  XSync(shm.display, False);
  XSetErrorHandler(previous);
  // Marked for removal now: it goes once both sides have detached, even if the program dies.
  shmctl(image.segment.shmid, IPC_RMID, nullptr);
  if (!attached || x_error) return SDL_SetError("the X server cannot attach shared memory");
  image.attached = true;
  return true;
}

bool make_images(int w, int h) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(shm.display, shm.window, &attributes)) return SDL_SetError("no window attributes");
  const Visual* v = attributes.visual;
  if (!v || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 || v->blue_mask != 0xFF ||
      (attributes.depth != 24 && attributes.depth != 32))
    return SDL_SetError("the window's visual is not 24-bit RGB");
  for (ShmImage& image : shm.images)
    if (!make_image(image, attributes.visual, attributes.depth, w, h)) return false;
  ShmImage& first = shm.images[0];
  for (const ShmImage& image : shm.images)
    if (image.image->bytes_per_line != first.image->bytes_per_line) return SDL_SetError("the images differ");
  shm.surface = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_XRGB8888, first.image->data, first.image->bytes_per_line);
  if (!shm.surface) return false;
  shm.renderer = SDL_CreateSoftwareRenderer(shm.surface);
  if (!shm.renderer) return false;
  shm.capacity_w = w;
  shm.capacity_h = h;
  shm.next = 0;
  return true;
}

}  // namespace

void plat_x11_init_threads() { XInitThreads(); }

int plat_shm_open(SDL_Window* window, int w, int h) {
  if (w < 1 || h < 1) return SDL_SetError("no window size");
  if (shm.display && plat_shm_fits(w, h)) return 1;
  if (shm.display) {
    // Larger images for a larger window; they are kept when it shrinks again.
    int keep_w = shm.capacity_w > w ? shm.capacity_w : w, keep_h = shm.capacity_h > h ? shm.capacity_h : h;
    free_images();
    if (make_images(keep_w, keep_h)) return 1;
    plat_shm_close();
    return 0;
  }
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!window || !driver || std::strcmp(driver, "x11") != 0) return SDL_SetError("not on X11");
  SDL_PropertiesID props = SDL_GetWindowProperties(window);
  auto* display = static_cast<Display*>(SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr));
  auto number = static_cast<Window>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
  if (!display || !number) return SDL_SetError("no X11 window");
  if (!XShmQueryExtension(display)) return SDL_SetError("no MIT-SHM extension");
  shm = {};
  shm.display = display;
  shm.window = number;
  shm.completion_type = XShmGetEventBase(display) + ShmCompletion;
  shm.gc = XCreateGC(display, number, 0, nullptr);
  if (!shm.gc || !make_images(w, h)) {
    plat_shm_close();
    return 0;
  }
  SDL_SetX11EventHook(take_completion, nullptr);
  return 1;
}

int plat_shm_active() { return shm.renderer != nullptr; }

int plat_shm_fits(int w, int h) {
  return shm.renderer && w >= 1 && h >= 1 && w <= shm.capacity_w && h <= shm.capacity_h;
}

SDL_Renderer* plat_shm_renderer() { return shm.renderer; }

int plat_shm_acquire(PlatShmFrame* frame) {
  if (!shm.renderer || !frame || !finish_sending()) return 0;
  ShmImage& image = shm.images[shm.next];
  wait_for(image);
  // One renderer draws on either image: the surface is pointed at the free one.
  shm.surface->pixels = image.image->data;
  frame->pixels = reinterpret_cast<uint32_t*>(image.image->data);
  frame->pitch = image.image->bytes_per_line;
  frame->renderer = shm.renderer;
  return 1;
}

int plat_shm_send(int w, int h) {
  if (!shm.renderer || w < 1 || h < 1 || w > shm.capacity_w || h > shm.capacity_h) return 0;
  if (!put_image(shm.next, w, h)) return 0;
  shm.images[shm.next].pending = true;
  shm.next = (shm.next + 1) % kImages;
  return 1;
}

int plat_shm_submit(const PlatWindowPicture& picture) {
  if (!shm.renderer || !finish_sending()) return 0;
  if (picture.w < 1 || picture.h < 1 || picture.w > shm.capacity_w || picture.h > shm.capacity_h) return 0;
  if (picture.plane_w < 1 || picture.plane_h < 1 || !picture.plane || !picture.palette) return 0;
  ShmImage& image = shm.images[shm.next];
  wait_for(image);
  // The sender reads its own copy: the game draws its next frame at once.
  const size_t row = static_cast<size_t>(picture.plane_w);
  sender.plane.resize(row * static_cast<size_t>(picture.plane_h));
  plat_copy_plane(sender.plane.data(), picture.plane_w, picture.plane, picture.pitch, picture.plane_w,
                  picture.plane_h);
  std::memcpy(sender.palette, picture.palette, sizeof sender.palette);
  sender.picture = picture;
  sender.picture.plane = sender.plane.data();
  sender.picture.pitch = picture.plane_w;
  sender.picture.palette = sender.palette;
  sender.image = shm.next;
  // Marked before it is sent: its completion is read on this thread.
  image.pending = true;
  shm.next = (shm.next + 1) % kImages;
  if (!sender.thread.joinable()) sender.thread = std::thread(send_frames);
  {
    std::lock_guard<std::mutex> hold(sender.lock);
    sender.busy = true;
  }
  sender.wake.notify_one();
  return 1;
}

int plat_shm_finish() { return finish_sending() ? 1 : 0; }

uint64_t plat_shm_sender_ns() {
  std::lock_guard<std::mutex> hold(sender.lock);
  return sender.work_ns;
}

void plat_shm_close() {
  if (!shm.display) return;
  finish_sending();
  stop_sender();
  SDL_SetX11EventHook(nullptr, nullptr);
  free_images();
  if (shm.gc) XFreeGC(shm.display, shm.gc);
  shm = {};
}


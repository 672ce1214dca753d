// dlopen and friends with the engine's reasons, and a move-only owner of a
// loaded library.
#pragma once

namespace vdengine {

// Null with could_not_load_library raised.
void* vd_eng_dl_open(const char* path);
// Null with could_not_find_symbol_in_library raised.
void* vd_eng_dl_sym(void* handle, const char* name);
// 1, or 0 with could_not_unload_library raised.
int vd_eng_dl_close(void* handle);

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    // Closes quietly: a close whose result matters goes through close().
    ~DynamicLibrary();

    // An empty owner when the library cannot be loaded.
    static DynamicLibrary open(const char* path) { return DynamicLibrary(vd_eng_dl_open(path)); }

    explicit operator bool() const { return handle_ != nullptr; }
    void* get() const { return handle_; }
    void* symbol(const char* name) const { return vd_eng_dl_sym(handle_, name); }
    // 1 with the library closed (or none held); 0 keeps the handle.
    int close();
    // Hands the handle over; the owner is empty afterwards.
    void* release()
    {
        void* handle = handle_;
        handle_ = nullptr;
        return handle;
    }

private:
    void* handle_ = nullptr;
};

} // namespace vdengine

// A plug-in: a shared object in the working folder, opened by bare file
// name, checked through its descriptor and loaded from that same descriptor,
// so what was checked is what runs. Closed again when the object goes.
#pragma once

class PluginFile {
public:
    // A loader that names what it loads gets a console line for an allowed name.
    PluginFile(const char* name, const char* entry, const char* what = nullptr);
    ~PluginFile();
    PluginFile(const PluginFile&) = delete;
    PluginFile& operator=(const PluginFile&) = delete;

    // The entry point, null when the plug-in or the entry is missing.
    void* Entry() const { return fn_; }
    // "Error from dll:./<name> is <loader's text>" on the console.
    void Report(const char* name) const;

private:
    void Keep(const char* e);
    int fd_ = -1;
    void* handle_ = nullptr;
    void* fn_ = nullptr;
    char error_[256] = {};
};

// A plug-in name the loaders accept: a bare file name ending in ".so", of
// letters, digits, '_', '.' and '-', at most 64 characters, not "..".
bool PluginNameAllowed(const char* name);

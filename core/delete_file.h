// Removing a file with the console lines the field logs rely on.
#pragma once

// True when the file is gone. Never creates or truncates the file.
bool delete_file(char const* path);

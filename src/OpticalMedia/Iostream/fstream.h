// File streams, each with its own file buffer attached at construction, and
// the size of a file by its path.
#pragma once

#include "OpticalMedia/Iostream/filebuf.h"
#include "OpticalMedia/Iostream/iostream.h"

#include <cstdint>

namespace Iostream {

// Share values of the file streams: 0 none, 1 read, 2 write, 3 both.
constexpr int kShareAll = 3;

class ifstream : public istream {
public:
    // Opens with mode | in, and no create unless out is asked.
    ifstream(const char* path, int mode = 0, int share = kShareAll);
    ~ifstream() override;
    void close();
    bool isOpen() const { return mFile->isOpen(); }
    filebuf* rdbuf() const { return mFile; }

private:
    filebuf* mFile;
};

class ofstream : public ostream {
public:
    ofstream(const char* path, int mode = 0, int share = kShareAll);
    ~ofstream() override;
    void close();
    bool isOpen() const { return mFile->isOpen(); }
    filebuf* rdbuf() const { return mFile; }

private:
    filebuf* mFile;
};

class fstream : public iostream {
public:
    fstream(const char* path, int mode = 0, int share = kShareAll);
    ~fstream() override;
    void close();
    bool isOpen() const { return mFile->isOpen(); }
    filebuf* rdbuf() const { return mFile; }

private:
    filebuf* mFile;
};

// The 64-bit size of a file, or −1 when the path cannot be queried.
std::int64_t fileSize(const char* path);

}

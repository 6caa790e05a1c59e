#pragma once
// The output file, written under a temporary name in the output's own folder
// and renamed into place only when everything went well, so that a failed or
// interrupted run never leaves a partial file behind.

#include <string>

namespace quorvel {

// Throws EncodeError when the output names the input file itself, by whatever
// path or link: encoding would replace the file being read.
void RefuseOutputThatIsTheInput(const std::string& outputPath, const std::string& inputPath);

class OutputFile {
  public:
    // Creates the temporary file; throws EncodeError when the folder is not
    // writable or does not take a name that long.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int Descriptor() const { return fd_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }

    // Closes the file and gives it its final name; throws EncodeError on failure.
    void Commit();

  private:
    std::string path_;
    std::string temporaryPath_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace quorvel

#pragma once
// The detail views for the screenshots: the embedded file preview of an image, a PDF, an HTML page,
// a text file, a folder and a file without a preview; the Clip Info card of a text clip, an image
// and a locked clip of three items; the linked-file lines with the warning. Sample files are made
// in a throwaway folder.
#include <QString>
#include <memory>

class QDir;

namespace lumetra {

class DetailStates {
public:
    DetailStates();
    ~DetailStates();

    // Renders every state into `<output>/<state>-<paletteName>.png`; false when one failed.
    bool captureAll(const QDir &output, const QString &paletteName);

private:
    struct Samples;
    std::unique_ptr<Samples> m_samples;
};

} // namespace lumetra

/*
 * Estimates the memory behind a list of decoded items so that a cache can decide whether to keep
 * them. Sizes come from inline bytes, bookmarks or a look at the resource file, and are summed
 * with overflow checks before scaling. A single unknown size or overflow ends the walk with the
 * maximum value, which lies above objectCostLimit, so ClipboardContentCache::insert refuses such
 * content.
 */
#include "core/store/ClipboardContentCache.h"

#include <QFile>
#include <sys/stat.h>

namespace lumetra {

namespace {

// The size of a resource's encrypted file; nothing when it cannot be known.
std::optional<std::int64_t> resourceFileSize(const ClipboardRepresentation &representation,
                                             const ClipboardDatabaseConfiguration &configuration)
{
    if (!representation.resourceScope)
        return std::nullopt;
    QUrl url;
    try {
        url = configuration.resourceURL(*representation.resourcePath(), *representation.resourceScope);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    struct stat status {};
    // lstat does not follow links, so a symbolic link fails the S_ISREG test instead of being
    // measured by its target.
    if (::lstat(QFile::encodeName(url.toLocalFile()).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return std::int64_t(status.st_size);
}

// a + b, or nothing when it would not fit.
std::optional<std::int64_t> checkedAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

} // namespace

std::int64_t clipboardContentCost(const QList<ClipboardItem> &items,
                                  const ClipboardDatabaseConfiguration &configuration)
{
    std::int64_t total = 0;
    for (const ClipboardItem &item : items) {
        for (const ClipboardRepresentation &representation : item.representations()) {
            std::optional<std::int64_t> size;
            if (const QByteArray *data = representation.data())
                size = data->size();
            else if (const ClipboardFileReference *file = representation.file())
                size = file->bookmarkData ? file->bookmarkData->size() : 0;
            else
                size = resourceFileSize(representation, configuration);
            if (!size)
                return unmeasurableContentCost;
            // One 100-byte text costs (100 + 1024) × 4 = 4496. A lone representation of 1,047,552
            // bytes comes to exactly 4,194,304, the dearest value the cache still accepts.
            const auto withOverhead = checkedAdd(*size, 1024);
            const auto sum = withOverhead ? checkedAdd(total, *withOverhead) : std::nullopt;
            if (!sum)
                return unmeasurableContentCost;
            total = *sum;
        }
    }
    std::int64_t cost = 0;
    if (__builtin_mul_overflow(total, std::int64_t(4), &cost))
        return unmeasurableContentCost;
    return cost;
}

} // namespace lumetra

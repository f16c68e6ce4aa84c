#include "account/heif/heifplugin.h"

#include <QIODevice>
#include <QImage>

#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A picture file is read whole before it is decoded; no photo comes near this.
constexpr qint64 maxFileBytes = 256 * 1024 * 1024;
// The largest coding block of the formats libheif decodes (AV1's superblock; HEVC's is 64).
constexpr int codingBlock = 128;
// A stream that cannot tell its length is read in pieces of this size.
constexpr qint64 streamPiece = 64 * 1024;

struct ContextFree {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleFree {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
    void operator()(heif_image *image) const { heif_image_release(image); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;
using Picture = std::unique_ptr<heif_image, ImageFree>;

// The file's primary picture, or none. `bytes` must outlive the context, which reads them in place. With a
// `maxSide`, libheif refuses the file if any of its pictures has a side that long or longer (its own default
// bound, and its fixed bounds on boxes, references and memory blocks, hold either way).
std::pair<Context, Handle> primary(const QByteArray &bytes, int maxSide = 0)
{
    Context context(heif_context_alloc());
    if (!context)
        return {};
    if (maxSide > 0)
        heif_context_set_maximum_image_size_limit(context.get(), maxSide);
    if (heif_context_read_from_memory_without_copy(context.get(), bytes.constData(), size_t(bytes.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle *handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok || !handle)
        return {};
    return {std::move(context), Handle(handle)};
}

} // namespace

bool TarnelHeifHandler::canRead(QIODevice *device)
{
    if (!device)
        return false;
    const QByteArray head = device->peek(12);
    if (head.size() < 12)
        return false;
    const heif_filetype_result type
        = heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()));
    return type == heif_filetype_yes_supported;
}

bool TarnelHeifHandler::canRead() const
{
    if (!canRead(device()))
        return false;
    setFormat("heic");
    return true;
}

bool TarnelHeifHandler::load() const
{
    if (m_loaded)
        return m_size.isValid();
    m_loaded = true;
    QIODevice *source = device();
    if (!source)
        return false;
    if (!source->isSequential()) {
        // Only what the file holds is reserved.
        const qint64 left = source->size() - source->pos();
        if (left <= 0 || left > maxFileBytes)
            return false;
        m_bytes = source->read(left);
        if (m_bytes.size() != left)
            return false;
    } else {
        for (QByteArray piece = source->read(streamPiece); !piece.isEmpty(); piece = source->read(streamPiece)) {
            m_bytes += piece;
            if (m_bytes.size() > maxFileBytes) {
                m_bytes.clear();
                return false;
            }
        }
    }
    const auto [context, handle] = primary(m_bytes);
    if (!handle)
        return false;
    m_size = QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
    return m_size.isValid() && !m_size.isEmpty();
}

bool TarnelHeifHandler::read(QImage *image)
{
    if (!load())
        return false;
    QImage result;
    // Within the reader's allocation limit, checked before anything is decoded.
    if (!QImageIOHandler::allocateImage(m_size, QImage::Format_RGBA8888, &result))
        return false;
    // Read again with libheif bounding every picture of the file (tiles, alpha, depth) by the one whose size was
    // accepted, so that nothing larger is decoded. A coded picture is padded up to whole coding blocks (304 × 208
    // for 300 × 200), 128 pixels at most.
    const auto [context, handle] = primary(m_bytes, std::max(m_size.width(), m_size.height()) + codingBlock + 1);
    if (!handle)
        return false;
    heif_image *decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code
            != heif_error_Ok
        || !decoded)
        return false;
    const Picture picture(decoded);
    if (heif_image_get_width(decoded, heif_channel_interleaved) != m_size.width()
        || heif_image_get_height(decoded, heif_channel_interleaved) != m_size.height())
        return false;
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    if (!pixels || stride < m_size.width() * 4)
        return false;
    for (int row = 0; row < m_size.height(); ++row)
        std::memcpy(result.scanLine(row), pixels + qsizetype(row) * stride, size_t(m_size.width()) * 4);
    if (m_scaledSize.isValid() && !m_scaledSize.isEmpty() && m_scaledSize != m_size)
        result = result.scaled(m_scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    *image = std::move(result);
    return !image->isNull();
}

bool TarnelHeifHandler::supportsOption(ImageOption option) const
{
    // A reduced size is made from the whole picture: libheif decodes nothing smaller.
    return option == Size || option == ScaledSize;
}

QVariant TarnelHeifHandler::option(ImageOption option) const
{
    // The size is known from the file's boxes, before anything is decoded.
    if (option == Size && load())
        return m_size;
    if (option == ScaledSize && m_scaledSize.isValid())
        return m_scaledSize;
    return {};
}

void TarnelHeifHandler::setOption(ImageOption option, const QVariant &value)
{
    if (option == ScaledSize)
        m_scaledSize = value.toSize();
}

QImageIOPlugin::Capabilities TarnelHeifPlugin::capabilities(QIODevice *device, const QByteArray &format) const
{
    if (format == "heic" || format == "heif")
        return CanRead;
    if (!format.isEmpty())
        return {};
    return device && device->isReadable() && TarnelHeifHandler::canRead(device) ? CanRead : Capabilities();
}

QImageIOHandler *TarnelHeifPlugin::create(QIODevice *device, const QByteArray &format) const
{
    auto *handler = new TarnelHeifHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
    return handler;
}

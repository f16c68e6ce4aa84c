#pragma once

// HEIC and HEIF pictures (the photos of current phones), which no image plug-in of Qt reads on this system: a
// reader over libheif, built into the program as a Qt image plug-in so that QImageReader takes them as it takes
// any other format. Main thread or a worker, like any image handler.

#include <QImageIOHandler>
#include <QImageIOPlugin>

class TarnelHeifHandler : public QImageIOHandler {
public:
    // The device holds an ISO base media file of a HEIF brand (looked at without being read).
    static bool canRead(QIODevice *device);

    bool canRead() const override;
    bool read(QImage *image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;
    void setOption(ImageOption option, const QVariant &value) override;

private:
    // Reads the device once; the size of the primary picture, shown as it is meant to be (rotation applied).
    bool load() const;

    mutable bool m_loaded = false;
    mutable QByteArray m_bytes;
    mutable QSize m_size;
    QSize m_scaledSize;
};

class TarnelHeifPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heif.json")
public:
    Capabilities capabilities(QIODevice *device, const QByteArray &format) const override;
    QImageIOHandler *create(QIODevice *device, const QByteArray &format = QByteArray()) const override;
};

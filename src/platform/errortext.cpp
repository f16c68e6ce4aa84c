/*
 * Turns a captured exception into a display text by rethrowing it and letting the first matching
 * handler choose the sentence.
 */
#include "platform/errortext.h"

#include "common/json.h"
#include "common/networkerror.h"
#include "common/phoneerror.h"

namespace tarnel {

QString errorDescription(const std::exception_ptr &error)
{
    // Rethrowing a null pointer is undefined behaviour, so no error gives an empty text before the
    // try block.
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const PhoneError &e) {
        return e.message();
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const json::DecodeError &e) {
        return e.message();
    } catch (const Cancelled &) {
        return QStringLiteral("La solicitud se canceló.");
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("Ocurrió un error inesperado.");
}

} // namespace tarnel

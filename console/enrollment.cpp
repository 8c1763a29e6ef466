// The enrollment procedure: user lookup, device preparation and key pair,
// a signed certificate for that key from the server, and its import.
#include "mainwindow.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cpprest/asyncrt_utils.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "KrymCertificateKey.h"
#include "KrymHelper.h"
#include "ModelBase.h"
#include "configstore.h"
#include "devicepreparation.h"
#include "htmltext.h"
#include "krym_log.h"
#include "logbridge.h"
#include "msg_exception.h"
#include "secret.h"

namespace {

// The token label of every module that the program initialises.
const char* const kTokenLabel = "Veltaris LTD";

std::string Utf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// The module layer's log target: the application object, which registers
// itself at start-up; a bridge to the same log when none is registered.
halvor::ILogTarget& ModuleLogTarget()
{
    static veltaris::LogBridge bridge;
    halvor::ILogTarget* target = pGetKrymLogTarget();
    return target ? *target : bridge;
}

// The security-officer PIN for new modules; empty when none is configured.
// Wiped when the caller's statement ends.
veltaris::SecretText ConfiguredSecurityOfficerPin()
{
    veltaris::ConfigStore store;
    std::optional<std::string> pin = store.ReadSecurityOfficerPin();
    return pin ? veltaris::SecretText(std::move(*pin)) : veltaris::SecretText();
}

// A module operation's error text, or `fallback` with the code when the
// operation left none.
std::string ModuleErrorText(const std::string& err, const wxString& fallback, CK_RV rv)
{
    if (!err.empty())
        return err;
    return Utf8(wxString::Format(fallback, static_cast<unsigned>(rv)));
}

// How a certificate relates to the module's key pair.
enum class CertificateFit { NotACertificate, OtherKey, ModuleKey };

// What the device step (preparation, key pair, certificate check, request)
// left for the rest of the run.
enum class DeviceOutcome { Continue, Ended };

class EnrollmentRun {
public:
    EnrollmentRun(CMainWindow& window, VeltarisApiHelper& api, const EnrollContext& request,
                  KrymHelper& krym)
        : m_window(window), m_api(api), m_request(request), m_krym(krym)
    {
    }

    void Run()
    {
        if (LookUpUser() && PrepareDeviceAndCertificate() == DeviceOutcome::Ended)
            return; // its final event is posted already
        if (m_certificate.empty() && Succeeding())
            SendRequest();
        if (m_certificate.empty() && Succeeding())
            RetrieveCertificate();
        if (Succeeding())
            ImportCertificate();
        Finish();
    }

private:
    bool Succeeding() const { return m_kind == WorkerEventKind::EnrollSucceeded; }

    void Fail(const wxString& text)
    {
        m_kind = WorkerEventKind::Failed;
        m_message = text;
    }

    void Status(const wxString& text) { m_window.PostStatus(text); }

    // The user's ID and certificate-request parameters; false when the run
    // has failed (nothing is done on the module then).
    bool LookUpUser()
    {
        try {
            m_userId = m_api.GetUserUUID(m_request.email);
            if (m_userId.empty()) {
                Fail(wxString::Format(_("The user %s does not exist on the server."),
                                      veltaris::FromUtf8(m_request.email)));
                return false;
            }
            m_parameters = m_api.GetCSRParams(m_userId);
        } catch (const msg_exception& e) {
            Fail(wxString::Format(_("Failed to verify user: %s"), veltaris::FromUtf8(e.what())));
            return false;
        } catch (const std::exception&) {
            Fail(_("Failed to verify user name - unknown error."));
            return false;
        }
        m_alias = utility::conversions::to_utf8string(m_parameters->getAlias());
        return true;
    }

    DeviceOutcome PrepareDeviceAndCertificate()
    {
        try {
            m_slot = m_window.PrepareDevice(kTokenLabel, ConfiguredSecurityOfficerPin(),
                                            m_request.pin);
            EnsureKeyPair();
            CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
            if (m_window.HasExistingCertificate(m_krym, m_slot, m_alias, m_request.pin,
                                                certificate)) {
                if (!m_request.reissue) {
                    Status(_("The device has an existing Veltaris certificate."));
                    m_window.PostWorkerEvent(WorkerEventKind::AskReissue);
                    return DeviceOutcome::Ended;
                }
                if (!DeleteCertificate(certificate))
                    return DeviceOutcome::Ended;
            }
            ObtainCertificateOrRequest();
        } catch (const msg_exception& e) {
            Fail(wxString::Format(_("Failed to initialize Tarnix device: %s"),
                                  veltaris::FromUtf8(e.what())));
        } catch (const std::exception&) {
            Fail(_("Failed to initialize Tarnix device - unknown error."));
        }
        return DeviceOutcome::Continue;
    }

    void EnsureKeyPair()
    {
        if (m_window.HasExistingKeyPair(m_krym, m_slot, m_alias, m_request.pin)) {
            Status(_("Device has an existing key pair."));
            return;
        }
        Status(_("Creating new key pair..."));
        std::string err;
        const CK_RV rv = m_krym.iGenerateKeyPair(err, m_slot, m_request.pin, m_alias, m_alias,
                                                 KeyKind_NistPrime, 256, true, true, false);
        if (rv != CKR_OK)
            throw msg_exception(ModuleErrorText(err, _("Failed to create the key pair, code %x"), rv));
    }

    // Removes the module's certificate before a re-issue. On failure posts
    // the final event itself and returns false: the run ends at once.
    bool DeleteCertificate(CK_OBJECT_HANDLE certificate)
    {
        Status(_("Deleting existing certificate on device."));
        veltaris::RequireModuleLibrary();
        bool deleted = false;
        {
            FinalizeGuard finalize;
            if (g_pFunctionList->C_Initialize(nullptr) == CKR_OK) {
                SessionGuard session;
                std::string err;
                deleted = m_krym.iOpenSessionAndLogin(session, err, m_slot, m_request.pin, CKU_USER,
                                                      CKF_RW_SESSION | CKF_SERIAL_SESSION) == CKR_OK &&
                          g_pFunctionList->C_DestroyObject(session.hSession, certificate) == CKR_OK;
            }
        }
        if (!deleted)
            m_window.PostWorkerEvent(WorkerEventKind::Failed,
                                     _("Failed to delete existing certificate"));
        return deleted;
    }

    // A certificate that the server already holds for the user is taken when
    // it carries the module's key; otherwise a request is made on the module.
    void ObtainCertificateOrRequest()
    {
        Status(_("Checking for existing signed server certificate..."));
        std::string certificate;
        try {
            certificate = m_api.GetCert(m_userId);
        } catch (const msg_exception&) {
            // No certificate on the server, or it could not be asked: a new
            // request is made either way.
        }
        if (!certificate.empty()) {
            if (FitOf(certificate) == CertificateFit::ModuleKey) {
                m_certificate = certificate;
                Status(_("Found existing signed server certificate, importing..."));
                return;
            }
            Status(_("The signed server certificate does not match the key pair on this "
                     "device - it is not used."));
        }
        Status(_("Generating a new certificate request..."));
        const std::string subject = utility::conversions::to_utf8string(m_parameters->getDn());
        std::string err;
        const CK_RV rv = m_krym.iCreateCSR(
            m_slot, subject, reinterpret_cast<const unsigned char*>(m_alias.data()), m_alias.size(),
            m_request.pin, err, m_csr, KeyUsage_DigitalSignature | KeyUsage_NonRepudiation);
        if (rv != CKR_OK)
            throw msg_exception(
                ModuleErrorText(err, _("Failed to create the certificate request, code %x"), rv));
    }

    // Compares the certificate's public key with the module key pair's.
    // Throws msg_exception when the module's key cannot be read.
    CertificateFit FitOf(const std::string& certificate)
    {
        std::vector<unsigned char> certificateKey;
        if (iCertificatePublicKeyDer(certificate, certificateKey) != 0)
            return CertificateFit::NotACertificate;
        if (m_moduleKey.empty()) {
            std::string err;
            const CK_RV rv = iReadPublicKeyDer(
                m_krym, err, m_slot, m_request.pin,
                reinterpret_cast<const unsigned char*>(m_alias.data()), m_alias.size(), m_moduleKey);
            if (rv != CKR_OK)
                throw msg_exception(
                    ModuleErrorText(err, _("Failed to read the device's public key, code %x"), rv));
        }
        return certificateKey == m_moduleKey ? CertificateFit::ModuleKey : CertificateFit::OtherKey;
    }

    void SendRequest()
    {
        Status(_("Sending certificate request..."));
        try {
            m_api.UploadCSR(m_request.email, orchestrator::model::ModelBase::toBase64(
                                                 utility::conversions::to_string_t(m_csr)));
        } catch (const msg_exception& e) {
            Fail(wxString::Format(_("Failed to send enrollment request: %s"),
                                  veltaris::FromUtf8(e.what())));
        } catch (const std::exception&) {
            Fail(_("Failed to send enrollment request - unknown error."));
        }
    }

    void RetrieveCertificate()
    {
        Status(_("Retrieving the signed certificate..."));
        std::string certificate;
        try {
            certificate = m_api.GetCert(m_userId);
        } catch (const msg_exception& e) {
            Fail(wxString::Format(_("Failed to get certificate: %s"), veltaris::FromUtf8(e.what())));
            return;
        } catch (const std::exception&) {
            Fail(_("Failed to get certificate - unknown error."));
            return;
        }
        // A certificate for another key must not reach the module; one that
        // is no certificate at all is refused by the import with its own text.
        try {
            if (FitOf(certificate) == CertificateFit::OtherKey) {
                Fail(_("The signed certificate from the server does not match the key pair on "
                       "the device; nothing was imported."));
                return;
            }
        } catch (const msg_exception& e) {
            Fail(veltaris::FromUtf8(e.what()));
            return;
        }
        m_certificate = certificate;
    }

    void ImportCertificate()
    {
        Status(_("Importing certificate into device."));
        try {
            std::string err;
            const CK_RV rv = m_krym.iImportCertificate(
                err, m_slot, m_alias, reinterpret_cast<const unsigned char*>(m_alias.data()),
                m_alias.size(), m_certificate, false);
            if (rv != CKR_OK) {
                Fail(veltaris::FromUtf8(
                    ModuleErrorText(err, _("Failed to import certificate, code %x"), rv)));
                return;
            }
            Status(_("Done."));
        } catch (const std::exception&) {
            Fail(_("Failed to import certificate - unknown error."));
        }
    }

    void Finish()
    {
        if (m_kind == WorkerEventKind::Failed)
            wxLogError("%s", m_message);
        m_window.PostWorkerEvent(m_kind, m_kind == WorkerEventKind::Failed ? m_message
                                                                           : wxString());
    }

    CMainWindow& m_window;
    VeltarisApiHelper& m_api;
    const EnrollContext& m_request;
    KrymHelper& m_krym;

    WorkerEventKind m_kind = WorkerEventKind::EnrollSucceeded;
    wxString m_message;
    std::string m_userId;
    std::shared_ptr<orchestrator::model::CSRParametersResource> m_parameters;
    std::string m_alias;
    CK_SLOT_ID m_slot = 0;
    std::string m_certificate;             // PEM, from the server
    std::string m_csr;                     // PEM, made on the module
    std::vector<unsigned char> m_moduleKey; // the key pair's SubjectPublicKeyInfo, once read
};

} // namespace

void CMainWindow::Enroll(std::shared_ptr<void>& context)
{
    const auto request = std::static_pointer_cast<EnrollContext>(context);
    KrymHelper krym(ModuleLogTarget());
    EnrollmentRun(*this, m_api, *request, krym).Run();
}

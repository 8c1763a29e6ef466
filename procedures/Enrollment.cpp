#include "Enrollment.h"

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <cpprest/asyncrt_utils.h>

#include "EnrollmentSettings.h"
#include "ILogTarget.h"
#include "KrymCertificateKey.h"
#include "KrymHelper.h"
#include "ModelBase.h"
#include "ModulePreparation.h"
#include "ProcedureReport.h"
#include "ProcedureText.h"
#include "VeltarisApiHelper.h"
#include "msg_exception.h"

namespace veltaris {

namespace {

// The token label of every module that the program initialises.
const char* const kTokenLabel = "Veltaris LTD";

// A module operation's error text, or `fallback` with the code when the
// operation left none.
std::string ModuleErrorText(const std::string& err, const char* fallback, CK_RV rv)
{
    if (!err.empty())
        return err;
    return FormatTr(fallback, static_cast<unsigned>(rv));
}

// How a certificate relates to the module's key pair.
enum class CertificateFit {
    NotACertificate,
    OtherKey,
    ModuleKey
};

// What the device step (preparation, key pair, certificate check, request)
// left for the rest of the run.
enum class DeviceOutcome {
    Continue,
    Ended
};

// Thrown at a step boundary inside a step once the enrollment has been
// cancelled: the step's own error handling ends the step, and the run then
// reports the cancel instead of the step's failure.
struct EnrollmentCancelled : std::exception {
    const char* what() const noexcept override { return "The enrollment was cancelled."; }
};

class EnrollmentRun {
public:
    EnrollmentRun(IProcedureReport& report, VeltarisApiHelper& api, const EnrollContext& request,
                  IEnrollmentSettings& settings, halvor::ILogTarget& log, KrymHelper& krym)
        : m_report(report), m_api(api), m_request(request), m_settings(settings), m_log(log),
          m_krym(krym)
    {}

    // A cancel lets the step under way end (a server wait at once, module
    // work at the step's next boundary) and starts no further step; every
    // state between two module calls is one that the next run completes.
    const std::string& Alias() const { return m_alias; }

    void Run()
    {
        if (Continuing() && LookUpUser() && Continuing() &&
            PrepareDeviceAndCertificate() == DeviceOutcome::Ended)
            return; // its final report is made already
        if (m_certificate.empty() && Continuing())
            SendRequest();
        if (m_certificate.empty() && Continuing())
            RetrieveCertificate();
        if (Continuing())
            ImportCertificate();
        Finish();
    }

private:
    bool Succeeding() const { return m_kind == WorkerEventKind::EnrollSucceeded; }
    bool Continuing() const { return Succeeding() && !m_api.CancelRequested(); }

    // A step boundary inside a step.
    void StopIfCancelled() const
    {
        if (m_api.CancelRequested())
            throw EnrollmentCancelled();
    }

    void Fail(const std::string& text)
    {
        m_kind = WorkerEventKind::Failed;
        m_message = text;
        if (m_replacing)
            m_message += " " + Tr("The existing certificate was kept.");
    }

    void Status(const std::string& text) { m_report.Status(text); }

    // The user's ID and certificate-request parameters; false when the run
    // has failed (nothing is done on the module then).
    bool LookUpUser()
    {
        try {
            m_userId = m_api.GetUserUUID(m_request.email);
            if (m_userId.empty()) {
                Fail(
                    FormatTr("The user %s does not exist on the server.", m_request.email.c_str()));
                return false;
            }
            m_parameters = m_api.GetCSRParams(m_userId);
        } catch (const msg_exception& e) {
            Fail(FormatTr("Failed to verify user: %s", e.what()));
            return false;
        } catch (const std::exception&) {
            Fail(Tr("Failed to verify user name - unknown error."));
            return false;
        }
        m_alias = utility::conversions::to_utf8string(m_parameters->getAlias());
        return true;
    }

    DeviceOutcome PrepareDeviceAndCertificate()
    {
        if (!ParametersUsable())
            return DeviceOutcome::Continue;
        try {
            m_slot = PrepareDevice(m_report, m_settings, kTokenLabel,
                                   m_settings.SecurityOfficerPin(), m_request.pin);
            StopIfCancelled();
            EnsureKeyPair();
            StopIfCancelled();
            CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
            if (HasExistingCertificate(m_krym, m_slot, m_alias, m_request.pin, certificate)) {
                StopIfCancelled(); // neither the question nor the re-issue
                if (!m_request.reissue) {
                    Status(Tr("The device has an existing Veltaris certificate."));
                    m_report.AskReissue();
                    return DeviceOutcome::Ended;
                }
                // It stays until its replacement is in hand (ImportCertificate).
                m_replacing = true;
            }
            ObtainCertificateOrRequest();
        } catch (const msg_exception& e) {
            Fail(FormatTr("Failed to initialize Tarnix device: %s", e.what()));
        } catch (const std::exception&) {
            Fail(Tr("Failed to initialize Tarnix device - unknown error."));
        }
        return DeviceOutcome::Continue;
    }

    void EnsureKeyPair()
    {
        if (HasExistingKeyPair(m_krym, m_slot, m_alias, m_request.pin)) {
            Status(Tr("Device has an existing key pair."));
            return;
        }
        Status(Tr("Creating new key pair..."));
        std::string err;
        const CK_RV rv = m_krym.iGenerateKeyPair(err, m_slot, m_request.pin, m_alias, m_alias,
                                                 KeyKind_NistPrime, 256, true, true, false);
        if (rv != CKR_OK)
            throw msg_exception(ModuleErrorText(err, "Failed to create the key pair, code %x", rv));
    }

    // The key alias and subject name that the module's objects and the
    // request are made from; an empty one is refused before anything is
    // written to the module.
    bool ParametersUsable()
    {
        const std::string missing =
            m_alias.empty()                 ? Tr("The server gave no key alias for the user.")
            : m_parameters->getDn().empty() ? Tr("The server gave no subject name for the user.")
                                            : std::string();
        if (missing.empty())
            return true;
        Fail(FormatTr("Failed to verify user: %s", missing.c_str()));
        return false;
    }

    // A certificate that the server already holds for the user is taken when
    // it carries the module's key; otherwise a request is made on the module.
    void ObtainCertificateOrRequest()
    {
        Status(Tr("Checking for existing signed server certificate..."));
        std::string certificate;
        try {
            certificate = m_api.GetCert(m_userId);
        } catch (const msg_exception&) {
            // No certificate on the server, or it could not be asked: a new
            // request is made either way.
        }
        if (!certificate.empty()) {
            const CertificateFit fit = FitOf(certificate);
            if (fit == CertificateFit::ModuleKey) {
                m_certificate = certificate;
                Status(Tr("Found existing signed server certificate, importing..."));
                return;
            }
            Status(
                fit == CertificateFit::NotACertificate
                    ? Tr("The server's answer could not be read as a certificate - it is not used.")
                    : Tr("The signed server certificate does not match the key pair on this "
                         "device - it is not used."));
        }
        StopIfCancelled();
        Status(Tr("Generating a new certificate request..."));
        const std::string subject = utility::conversions::to_utf8string(m_parameters->getDn());
        std::string err;
        const CK_RV rv = m_krym.iCreateCSR(
            m_slot, subject, reinterpret_cast<const unsigned char*>(m_alias.data()), m_alias.size(),
            m_request.pin, err, m_csr, KeyUsage_DigitalSignature | KeyUsage_NonRepudiation);
        if (rv != CKR_OK)
            throw msg_exception(
                ModuleErrorText(err, "Failed to create the certificate request, code %x", rv));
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
            const CK_RV rv =
                iReadPublicKeyDer(m_krym, err, m_slot, m_request.pin,
                                  reinterpret_cast<const unsigned char*>(m_alias.data()),
                                  m_alias.size(), m_moduleKey);
            if (rv != CKR_OK)
                throw msg_exception(
                    ModuleErrorText(err, "Failed to read the device's public key, code %x", rv));
        }
        return certificateKey == m_moduleKey ? CertificateFit::ModuleKey : CertificateFit::OtherKey;
    }

    void SendRequest()
    {
        Status(Tr("Sending certificate request..."));
        try {
            m_api.UploadCSR(m_request.email, orchestrator::model::ModelBase::toBase64(
                                                 utility::conversions::to_string_t(m_csr)));
        } catch (const msg_exception& e) {
            Fail(FormatTr("Failed to send enrollment request: %s", e.what()));
        } catch (const std::exception&) {
            Fail(Tr("Failed to send enrollment request - unknown error."));
        }
    }

    void RetrieveCertificate()
    {
        Status(Tr("Retrieving the signed certificate..."));
        try {
            const std::string certificate = m_api.GetCert(m_userId);
            // A certificate for another key must not reach the module; one
            // that is no certificate at all is refused by the import with its
            // own text.
            if (FitOf(certificate) == CertificateFit::OtherKey) {
                Fail(Tr("The signed certificate from the server does not match the key pair on "
                        "the device; nothing was imported."));
                return;
            }
            m_certificate = certificate;
        } catch (const msg_exception& e) {
            Fail(FormatTr("Failed to get certificate: %s", e.what()));
        } catch (const std::exception&) {
            Fail(Tr("Failed to get certificate - unknown error."));
        }
    }

    void ImportCertificate()
    {
        if (m_replacing) {
            ReplaceCertificate();
            return;
        }
        Status(Tr("Importing certificate into device."));
        try {
            std::string err;
            const CK_RV rv = m_krym.iImportCertificate(
                err, m_slot, m_alias, reinterpret_cast<const unsigned char*>(m_alias.data()),
                m_alias.size(), m_certificate, false);
            if (rv != CKR_OK) {
                Fail(ModuleErrorText(err, "Failed to import certificate, code %x", rv));
                return;
            }
            m_done = true;
            Status(Tr("Done."));
        } catch (const std::exception&) {
            Fail(Tr("Failed to import certificate - unknown error."));
        }
    }

    // A re-issue: the new certificate, which matches the module's key, takes
    // the old one's place in one module session.
    void ReplaceCertificate()
    {
        Status(Tr("Replacing the existing certificate on the device."));
        ReplaceOutcome outcome = ReplaceOutcome_Unchanged;
        try {
            std::string err;
            const CK_RV rv =
                m_krym.iReplaceCertificate(err, m_slot, m_request.pin, m_alias,
                                           reinterpret_cast<const unsigned char*>(m_alias.data()),
                                           m_alias.size(), m_certificate, &outcome);
            if (outcome != ReplaceOutcome_Unchanged)
                m_replacing = false;
            if (rv != CKR_OK) {
                std::string text =
                    ModuleErrorText(err, "Failed to replace the certificate, code %x", rv);
                if (outcome == ReplaceOutcome_NoneLeft)
                    text += " " + Tr("The existing certificate was removed and the new one "
                                     "could not be stored; run the enrollment again to "
                                     "store it.");
                Fail(text);
                return;
            }
            m_done = true;
            Status(Tr("Done."));
        } catch (const std::exception&) {
            Fail(Tr("Failed to import certificate - unknown error."));
        }
    }

    void Finish()
    {
        // An enrollment that completed stands even when the cancel came too
        // late to stop it.
        if (!m_done && m_api.CancelRequested()) {
            std::string text = Tr("User enrollment was cancelled.");
            if (m_replacing)
                text += " " + Tr("The existing certificate was kept.");
            m_report.Result(WorkerEventKind::Cancelled, text);
            return;
        }
        if (m_kind == WorkerEventKind::Failed)
            m_log.log(halvor::LOG_ERROR, m_message);
        m_report.Result(m_kind, m_kind == WorkerEventKind::Failed ? m_message : std::string());
    }

    IProcedureReport& m_report;
    VeltarisApiHelper& m_api;
    const EnrollContext& m_request;
    IEnrollmentSettings& m_settings;
    halvor::ILogTarget& m_log;
    KrymHelper& m_krym;

    WorkerEventKind m_kind = WorkerEventKind::EnrollSucceeded;
    bool m_done = false; // the certificate is on the module
    std::string m_message;
    std::string m_userId;
    std::shared_ptr<orchestrator::model::CSRParametersResource> m_parameters;
    std::string m_alias;
    CK_SLOT_ID m_slot = 0;
    std::string m_certificate;              // PEM, from the server
    std::string m_csr;                      // PEM, made on the module
    std::vector<unsigned char> m_moduleKey; // the key pair's SubjectPublicKeyInfo, once read
    bool m_replacing = false; // a re-issue whose old certificate is still on the module
};

} // namespace

void RunEnrollment(IProcedureReport& report, VeltarisApiHelper& api, const EnrollContext& request,
                   IEnrollmentSettings& settings, halvor::ILogTarget& log, EnrollmentFacts* facts)
{
    KrymHelper krym(log);
    EnrollmentRun run(report, api, request, settings, log, krym);
    run.Run();
    if (facts != nullptr)
        facts->alias = run.Alias();
}

} // namespace veltaris

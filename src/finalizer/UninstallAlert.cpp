/*
 * Builds and shows the uninstall's failure alert. text picks a title and message by exact locale
 * key, falls back to English, and appends the log path on its own line. show runs zenity with that
 * text and waits for it to exit.
 */
#include "finalizer/UninstallAlert.h"

#include <map>

#include "base/Error.h"
#include "platform/ToolPaths.h"
#include "platform/posix/LinuxProcessLauncher.h"

namespace pellora {

namespace {

struct Wording {
    const char* title;
    const char* message;
};

const std::map<std::string, Wording>& wordings() {
    // A function-local static, so the table is built once on first use, with initialization that
    // is thread-safe under the language rules.
    static const std::map<std::string, Wording> table{
        {"en",
         {"Pellora uninstall needs attention",
          "Some cleanup could not finish. If Pellora is still installed, quit it and move Pellora.app "
          "to the Trash. Details:"}},
        {"zh",
         {"Pellora 卸载需要您处理",
          "部分清理未能完成。如果 Pellora 仍未移除，请退出它并将 Pellora.app 移到回收站。详细信息："}},
        {"zh-HK",
         {"Pellora 解除安裝需要你處理",
          "部分清理未能完成。如果 Pellora 仍未移除，請結束它並將 Pellora.app 移到垃圾桶。詳細資料："}},
        {"ja",
         {"Pellora のアンインストールで確認が必要です",
          "一部のクリーンアップを完了できませんでした。Pellora が残っている場合は、終了して "
          "Pellora.app をゴミ箱に入れてください。詳細："}},
        {"ko",
         {"Pellora 제거 중 확인이 필요합니다",
          "일부 정리 작업을 완료하지 못했습니다. Pellora가 아직 남아 있으면 종료한 다음 Pellora.app을 "
          "휴지통으로 이동하십시오. 세부 정보:"}},
        {"de",
         {"Die Deinstallation von Pellora erfordert Ihre Aufmerksamkeit",
          "Einige Aufräumarbeiten konnten nicht abgeschlossen werden. Wenn Pellora noch installiert ist, "
          "beenden Sie es und legen Sie Pellora.app in den Papierkorb. Details:"}},
        {"fr",
         {"La désinstallation de Pellora nécessite votre attention",
          "Une partie du nettoyage n’a pas pu se terminer. Si Pellora est toujours installé, quittez-le "
          "et placez Pellora.app dans la Corbeille. Détails :"}},
        {"es",
         {"La desinstalación de Pellora requiere tu atención",
          "No se pudo completar parte de la limpieza. Si Pellora sigue instalado, ciérralo y mueve "
          "Pellora.app a la Papelera. Detalles:"}},
        {"pt",
         {"A desinstalação do Pellora precisa de atenção",
          "Não foi possível concluir parte da limpeza. Se o Pellora ainda estiver instalado, encerre-o e "
          "mova o Pellora.app para a Lixeira. Detalhes:"}},
    };
    return table;
}

}  // namespace

UninstallAlert::Text UninstallAlert::text(const std::string& locale,
                                          const std::filesystem::path& logPath) {
    const auto found = wordings().find(locale);
    // The match is exact. "en-US" or "zh-TW" finds nothing and falls back to English, while
    // "zh-HK" has its own entry. at("en") cannot throw because the table holds that key.
    const Wording& wording = found != wordings().end() ? found->second : wordings().at("en");
    return {wording.title, std::string(wording.message) + "\n" + logPath.string()};
}

void UninstallAlert::show(const Text& text) {
    LaunchSpec spec;
    spec.executable = toolpaths::kZenity;
    // Title and text are each a single argument joined with "=", so spaces in them need no
    // quoting. --no-markup shows characters such as "<" or "&" in the log path literally.
    spec.arguments = {"--warning", "--no-markup", "--title=" + text.title, "--text=" + text.message};
    // Only Error is caught here; an exception of any other type leaves show and reaches the
    // caller.
    try {
        // Blocks until zenity exits, so the finalizer returns its status only after the dialog is
        // closed.
        LinuxProcessLauncher().launch(spec)->waitUntilExit();
    } catch (const Error&) {
        // Without zenity there is no way to alert; the log already holds the failure.
    }
}

}  // namespace pellora

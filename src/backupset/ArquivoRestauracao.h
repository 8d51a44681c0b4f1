// The backup file a restore reads and what the operator is told around it: the extraction of
// the backup file from its archive (names from outside checked first), the question before a
// restore and the message after it. Shared by the configuration program and ZarvoRestore.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarvo {

// Extracts the backup file a zip archive is named after (<name>.fbk, any case) into the
// archive's own folder; gives back the file written (none when the archive lacks it). An entry
// that is not a plain file name is refused before anything is written; others stay unread.
std::vector<std::filesystem::path> Descompacta(const std::filesystem::path& arquivo);
// The backup file a restore of escolhido reads: escolhido itself, or the backup file its zip
// archive held, extracted beside it. Throws std::runtime_error with the operator's message.
std::filesystem::path ArquivoDeRestauracao(const std::filesystem::path& escolhido);
// The operator's question before a restore of escolhido (a backup file or its archive, which
// exists) over the database location banco: both named in full, the backup with its date.
std::string PerguntaRestauracao(const std::filesystem::path& escolhido, const std::string& banco);
// The same for a copy named copia (e.g. the cloud's contract/name) made at data.
std::string PerguntaRestauracao(const std::string& copia, const std::string& data, const std::string& banco);
// What the operator is told after a restore that kept the old database at anterior.
std::string MensagemSucesso(const std::optional<std::filesystem::path>& anterior);

}  // namespace zarvo

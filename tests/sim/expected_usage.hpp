#pragma once

#include <string>

namespace quorvel::testing {

/// The usage text, byte for byte, as the command-line errors and -help write it.
inline const std::string expected_usage =
    "Options are:\n"
    "  -N <nb> nombre d'instant de smulation\n"
    "  -n <nb> nombre de noeuds dans la topologie\n"
    "  -t <longueur> longueur d'un cote\n"
    "  -range <r> rayon de couverture\n"
    "  -D <density> nb moyen de voisins\n"
    "  -nox  sans mode graphique\n"
    "  -noc  sans nuage\n"
    "  -seed \n"
    "  -cloud_d <density> nb moyen de noeud sous le nuage\n"
    "  -help  Display this list of options\n"
    "  --help  Display this list of options\n";

}  // namespace quorvel::testing

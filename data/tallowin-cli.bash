# bash completion for tallowin-cli
_tallowin_cli() {
    local cur prev words cword
    _init_completion || return

    local commands="scan types tree info recover wipe clean image"
    local global="--lang --offset --quiet --version --help"
    local view="--sort --name --modified --created --at-least --at-most --hide-overwritten --hide-temporary --type --folder --deep --carve-types"
    local command="" word
    for word in "${words[@]:1:cword-1}"; do
        case " $commands " in *" $word "*) command=$word; break ;; esac
    done

    case $prev in
        --out|--bodyfile) _filedir -d; [[ $prev == --bodyfile ]] && _filedir; return ;;
        --map) _filedir; return ;;
        --sort) COMPREPLY=($(compgen -W "none filename path status size created modified" -- "$cur")); return ;;
        --hash) COMPREPLY=($(compgen -W "sha256 md5" -- "$cur")); return ;;
        --lang) COMPREPLY=($(compgen -W "en de fr es it nl pt ru ja zh" -- "$cur")); return ;;
        --type) COMPREPLY=($(compgen -W "image document audio video archive" -- "$cur")); return ;;
        --carve-types) COMPREPLY=($(compgen -W "$(tallowin-cli scan --carve-types '?' x 2>&1 | sed -n 's/.*knows \(.*\), or none.*/\1/p' | tr -d ,) none" -- "$cur")); return ;;
        --name|--modified|--created|--at-least|--at-most|--folder|--index|--entry|--offset|--retries) return ;;
    esac

    local options
    case $command in
        "") options="$global"
            if [[ $cur != -* ]]; then COMPREPLY=($(compgen -W "$commands" -- "$cur")); return; fi ;;
        scan) options="--json --jsonl --long --local-times --bodyfile $view" ;;
        types|tree) options="--json --deep --carve-types" ;;
        info) options="--json" ;;
        recover) options="--out --keep-structure --allow-same-volume --skip-existing --no-times --hash --all --index --entry --json $view" ;;
        wipe) options="--all --index --yes --json $view" ;;
        clean) options="--entries --tips --free-space --yes" ;;
        image) options="--map --resume --retries" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
    else
        _filedir
    fi
} && complete -F _tallowin_cli tallowin-cli

# A drive that Wine reports as a network drive (DRIVE_REMOTE), for the
# image-load policy of an executable started from a share. N: maps to an
# empty folder in the prefix.
mkdir -p "$prefix/network-share"
ln -sfn "$prefix/network-share" "$prefix/dosdevices/n:"
reg_add 'HKLM\Software\Wine\Drives' /v n: /t REG_SZ /d network

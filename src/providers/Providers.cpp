// The subsystems' state holders and screen models live in the folders beside this file.

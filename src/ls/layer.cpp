// placeholder: the ls layer's sources arrive here
